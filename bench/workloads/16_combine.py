def main():
    a = {}
    for i in range(1, 1000001):
        a["k" + str(i)] = i
    s = "\n".join(k + "," + str(v) for k, v in a.items())
    print(len(s))
main()

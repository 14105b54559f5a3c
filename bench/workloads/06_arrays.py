def main():
    a = {}
    for i in range(1, 1000001):
        a["k" + str(i)] = i
    total = 0
    for i in range(1, 1000001):
        total += a["k" + str(i)]
    print(total)
main()

def main():
    parts = []
    for i in range(1, 1000001):
        parts.append(str(i) + ",the quick brown fox\n")
    t = "".join(parts)
    print(len(t))
main()

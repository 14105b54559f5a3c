def main():
    t = "".join("%d,w%d,%d,the quick brown fox %d-abc\n" % (i, i * 7919 % 100003, i * 31 % 1000, i)
                for i in range(1, 44001))
    n = 0
    for c in t:
        if c == "7":
            n = n + 1
    print(len(t), n)
main()

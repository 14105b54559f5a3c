def main():
    t = "".join("%d,w%d,%d,the quick brown fox %d-abc\n" % (i, i * 7919 % 100003, i * 31 % 1000, i)
                for i in range(1, 200001))
    total = 0
    for l in t[:-1].split("\n"):
        items = l.split(",")
        total += int(items[2])
        total += len(items[3].split()[1])
    print(total)
main()

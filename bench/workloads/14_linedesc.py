def main():
    t = "".join("%d,w%d,%d,the quick brown fox %d-abc\n" % (i, i * 7919 % 100003, i * 31 % 1000, i)
                for i in range(1, 200001))
    lines = t[:-1].split("\n")
    total = 0
    for j in range(2000, 0, -1):
        total += len(lines[j * 100 - 1])
    print(total)
main()

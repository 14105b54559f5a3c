def main():
    lines = ["%d,w%d,%d,the quick brown fox %d-abc" % (i, i * 7919 % 100003, i * 31 % 1000, i)
             for i in range(1, 200001)]
    lines.sort()
    check = lines[0] + "|" + lines[-1]
    lines.sort(key=lambda l: int(l.split(",")[2]))
    print(check + "|" + lines[0] + "|" + lines[-1])
main()

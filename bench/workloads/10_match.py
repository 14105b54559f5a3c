import re
def main():
    t = "".join("%d,w%d,%d,the quick brown fox %d-abc\n" % (i, i * 7919 % 100003, i * 31 % 1000, i)
                for i in range(1, 200001))
    pat = re.compile(r"^[0-9]+,w[0-9]*7[0-9]*,")
    n = 0
    for l in t[:-1].split("\n"):
        if pat.match(l):
            n += 1
    print(n)
main()

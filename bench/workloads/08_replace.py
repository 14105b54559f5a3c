def main():
    t = "".join("%d,w%d,%d,the quick brown fox %d-abc\n" % (i, i * 7919 % 100003, i * 31 % 1000, i)
                for i in range(1, 200001))
    t = t.replace("fox", "wolverine").replace(",", "\t")
    print(len(t), t.find("\t") + 1)
main()

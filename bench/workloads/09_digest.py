import gzip, hashlib
def main():
    t = "".join("%d,w%d,%d,the quick brown fox %d-abc\n" % (i, i * 7919 % 100003, i * 31 % 1000, i)
                for i in range(1, 200001)).encode()
    print(hashlib.md5(t).hexdigest(), "true" if gzip.decompress(gzip.compress(t, compresslevel=6)) == t else "false")
main()

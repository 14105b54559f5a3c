def main():
    t = "".join("w%d v%d x%d the fox\n" % (i * 7919 % 100003, i % 1000, i) for i in range(1, 200001))
    counts = {}
    for w in t.split():
        counts[w] = counts.get(w, 0) + 1
    keys = sorted(counts)
    print("%d|%s|%s|%d|%d" % (len(keys), keys[0], keys[-1], counts["the"], counts["v7"]))
main()

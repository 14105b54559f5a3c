def pick(a, b, c):
    return c
def main():
    total = 0
    for i in range(1, 1000001):
        total = total + pick(i, 2, 3)
    print(total)
main()

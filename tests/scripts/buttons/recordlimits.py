# Prints the count of the first two-byte counted string in a stack file that
# starts with the test's first line, or "none".
import sys

data = open(sys.argv[1], "rb").read()
at = data.find(b"100000001\n")
if at < 2:
    print("none")
else:
    count = int.from_bytes(data[at - 2:at], "big")
    print(count if data[at + count - 1] == 0 else "no zero at the end")

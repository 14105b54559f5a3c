# The screen as `xwd -root | xwdtopnm` writes it (a binary PPM), for the
# X11 tests that read pixels back: Screen(path).pixel(x, y) is the pixel's
# (r, g, b). Tests put this folder on PYTHONPATH and import it.


class Screen:
    def __init__(self, path):
        data = open(path, "rb").read()
        # The header: magic, width, height, maxval, each after white space,
        # then one byte of white space before the pixels.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        self.data = data
        self.start = at + 1
        self.width = int(fields[1])
        self.height = int(fields[2])

    def pixel(self, x, y):
        i = self.start + 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

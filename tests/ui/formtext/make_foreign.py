#!/usr/bin/env python3
"""Writes foreign.bin: a small form stream as other writers of the format make
it, with the encodings our own writer never chooses. Kept for reference; the
test reads the checked-in foreign.bin and its expected text foreign.txt."""
import struct

out = bytearray(b"TPF0")


def s(text):  # short string, no value type
    b = text.encode("cp1251")
    return bytes([len(b)]) + b


def prop(name, value):
    out.extend(s(name) + value)


def i8(v): return b"\x02" + struct.pack("<b", v)
def i16(v): return b"\x03" + struct.pack("<h", v)
def i32(v): return b"\x04" + struct.pack("<i", v)
def i64(v): return b"\x13" + struct.pack("<q", v)
def ident(t): return b"\x07" + s(t)
def sstr(t): return b"\x06" + s(t)
def lstr(t): b = t.encode("cp1251"); return b"\x0c" + struct.pack("<i", len(b)) + b
def wstr_units(units): return b"\x12" + struct.pack("<i", len(units)) + b"".join(struct.pack("<H", u) for u in units)
def wstr(t): u = t.encode("utf-16-le"); return wstr_units(struct.unpack("<%dH" % (len(u) // 2), u))
def utf8(t): b = t.encode("utf-8"); return b"\x14" + struct.pack("<i", len(b)) + b
def single(v): return b"\x0f" + struct.pack("<f", v)
def double(v): return b"\x15" + struct.pack("<d", v)
def date(v): return b"\x11" + struct.pack("<d", v)
def currency(v): return b"\x10" + struct.pack("<q", v)
def extended(mantissa, exponent, negative=False):
    return b"\x05" + struct.pack("<QH", mantissa, exponent | (0x8000 if negative else 0))
def binary(b): return b"\x0a" + struct.pack("<i", len(b)) + b
def setv(*names): return b"\x0b" + b"".join(s(n) for n in names) + b"\x00"
def lst(*values): return b"\x01" + b"".join(values) + b"\x00"
def item(index, *props): return (index or b"") + b"\x01" + b"".join(s(n) + v for n, v in props) + b"\x00"
def coll(*items): return b"\x0e" + b"".join(items) + b"\x00"


# The root form, inherited from another.
out.extend(b"\xf1" + s("TFormSub") + s("FormSub"))
prop("Left", i32(8))                      # Int32 where Int8 would do
prop("Top", i16(100))                     # Int16 where Int8 would do
prop("Tag", i64(-5))                      # Int64 where Int8 would do
prop("Big", i64(1 << 40))                 # Int64 that needs it
prop("Width", i8(-128))
prop("Caption", lstr("Sub form"))         # a long string that fits a short one
prop("Hint", wstr("It's plain"))          # wide, but code page 1251 would do
prop("Title", wstr("Привет \U0001F600"))  # wide, with a surrogate pair
prop("Broken", wstr_units([0x41, 0xD800, 0x42]))  # a lone surrogate
prop("Note", utf8("naïve\r\nline"))
prop("Short", sstr("Показать"))
prop("Pi", extended(0xC90FDAA22168C235, 0x4000))   # more bits than a double holds
prop("Half", extended(0x8000000000000000, 0x3FFE))  # 0.5
prop("NegZero", extended(0, 0, True))
prop("Ratio", single(0.1))
prop("Precise", double(1 / 3))
prop("Missing", double(float("nan")))
prop("Price", currency(123456))             # 12.3456
prop("When", date(45000.25))
prop("Flag", b"\x09")
prop("Off", b"\x08")
prop("Ref", b"\x0d")
prop("Align", ident("alClient"))
prop("Anchors", setv("akLeft", "akTop"))
prop("Empty", setv())
prop("Strings", lst(sstr("one"), i8(2), lst(ident("nested"), lst())))
prop("Columns", coll(item(i8(0), ("Caption", sstr("A")), ("Width", i16(64))),
                     item(i32(1), ("Caption", lstr("B"))),
                     item(None)))
prop("Data", binary(bytes(range(40))))
out.extend(b"\x00")
# Children: an inherited one at a position, an inline frame, a plain one whose
# position is stored as an Int32.
out.extend(b"\xf3" + i8(2)[0:2] + s("TButton") + s("Button1") + s("Default") + b"\x09" + b"\x00" + b"\x00")
out.extend(b"\xf4" + s("TFrame1") + s("Frame1") + b"\x00")
out.extend(s("TLabel") + s("Label1") + s("Caption") + sstr("x") + b"\x00\x00")
out.extend(b"\x00")
out.extend(b"\xf2" + i32(0) + s("TPanel") + s("") + b"\x00\x00")
out.extend(b"\x00")

open("foreign.bin", "wb").write(out)

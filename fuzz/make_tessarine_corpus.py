#!/usr/bin/env python3
"""Writes the seed corpora of the frame layer fuzz targets.

Each seed is one control byte (the size of the receive calls, 0 for one
call) followed by device bytes built here from the wire layouts of the
USB, serial, fixed and CRC-32 frames, independently of the library's own
encoders. Run from anywhere; the files land next to this script.
"""
import binascii
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data, crc=0xFFFF):
    # CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, no final XOR).
    return binascii.crc_hqx(bytes(data), crc)


def le16(value):
    return [value & 0xFF, (value >> 8) & 0xFF]


def usb_subframe(marker, field, data, length=None):
    header = [marker, len(data) if length is None else length] + le16(field)
    return header + le16(crc16(header)) + list(data) + le16(crc16(header + list(data)))


def usb_message(data):
    count = (len(data) + 53) // 54
    out = []
    for i in range(count):
        out += usb_subframe(0x5D if i == 0 else 0x5E, count if i == 0 else i,
                            data[i * 54:(i + 1) * 54])
    return out


def serial_frame(content):
    out = [0x7E]
    for b in content:
        out += [0x7D, b ^ 0x20] if b in (0x7D, 0x7E) else [b]
    return out + [0x7E]


def fixed_frame(content):
    body = [len(content)] + list(content)
    return [0x7A] + body + le16(crc16(body))


def with_crc32(content):
    crc = zlib.crc32(bytes(content))
    return list(content) + [(crc >> (8 * i)) & 0xFF for i in range(4)]


def seq(n, first=0):
    return [(first + i) & 0xFF for i in range(n)]


def write(folder, name, control, data):
    path = os.path.join(HERE, folder, "corpus")
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(bytes([control] + list(data)))


def main():
    m12, m55, m120 = seq(12), seq(55, 0x40), seq(120, 0x5D)
    write("tessarine_usbframe", "one_subframe", 0, usb_message(m12))
    write("tessarine_usbframe", "two_subframes_bytewise", 1, usb_message(m55))
    write("tessarine_usbframe", "three_subframes_split7", 7, [0x00, 0x5E] + usb_message(m120))
    a, b = seq(54), seq(54, 100)
    write("tessarine_usbframe", "duplicate_missing", 0,
          usb_subframe(0x5D, 3, a) + usb_subframe(0x5E, 1, b) + usb_subframe(0x5E, 1, b))
    write("tessarine_usbframe", "sequence_too_high", 0,
          usb_subframe(0x5D, 2, a) + usb_subframe(0x5E, 2, b) + usb_message(m12))
    write("tessarine_usbframe", "count_zero", 0, usb_subframe(0x5D, 0, a) + usb_message(m12))
    write("tessarine_usbframe", "length_zero_first", 0, usb_subframe(0x5D, 1, [0xAB], length=0))
    write("tessarine_usbframe", "length_255", 0, usb_subframe(0x5D, 1, seq(255, 1)))
    bad = usb_message(m12)
    bad[4] ^= 1
    write("tessarine_usbframe", "bad_header_checksum", 0, bad + usb_message(m12))

    write("tessarine_serialframe", "stuffing_example", 0, serial_frame([0x01, 0x7E, 0x02, 0x7D]))
    write("tessarine_serialframe", "flags_in_a_row", 1, [0x7E, 0x7E, 0x01, 0x7E, 0x7E, 0x7E])
    write("tessarine_serialframe", "escape_then_flag", 0, [0x7E, 0x01, 0x7D, 0x7E] + serial_frame([9]))
    write("tessarine_serialframe", "long_frame_split", 100, serial_frame(seq(2000, 0x70)))
    write("tessarine_serialframe", "no_opening_flag", 3, [0x02, 0x03, 0x7E])

    write("tessarine_fixedframe", "sixty_one_bytes", 0,
          fixed_frame(seq(60)) + fixed_frame([60]))
    write("tessarine_fixedframe", "length_zero", 1, [0x7A, 0x00, 0xAB] + le16(crc16([0x00, 0xAB])))
    bad_fixed = fixed_frame([1, 2, 3])
    bad_fixed[3] ^= 4
    write("tessarine_fixedframe", "bad_checksum", 0, bad_fixed + fixed_frame([4]))
    write("tessarine_fixedframe", "length_255_split", 13, fixed_frame(seq(255, 9)))

    write("tessarine_crc32", "check_string", 0, with_crc32(b"123456789"))
    write("tessarine_crc32", "four_bytes", 0, [1, 2, 3, 4])
    write("tessarine_crc32", "five_bytes", 0, with_crc32([0x42]))
    bad_crc = with_crc32(seq(40))
    bad_crc[7] ^= 0x10
    write("tessarine_crc32", "bad_trailer", 0, bad_crc)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Asks the network's multicast DNS responders for the TXT record of one service instance and
prints what the answer holds: the number of strings, then each string (repr), one a line.
Prints "no answer" when nothing answers in time. A one-shot query from a port other than
5353 is answered straight back to it (RFC 6762 section 6.7), so no multicast group is joined.

    mdns_txt.py INSTANCE SERVICE_TYPE [ADDRESS]
"""
import socket
import struct
import sys
import time


def encode_name(labels):
    out = b""
    for label in labels:
        raw = label.encode("utf-8")
        out += bytes([len(raw)]) + raw
    return out + b"\0"


def skip_name(data, pos):
    while True:
        length = data[pos]
        if length == 0:
            return pos + 1
        if length & 0xC0 == 0xC0:
            return pos + 2
        pos += 1 + length


def read_name(data, pos):
    labels = []
    while True:
        length = data[pos]
        if length == 0:
            return labels
        if length & 0xC0 == 0xC0:
            pos = ((length & 0x3F) << 8) | data[pos + 1]
            continue
        labels.append(data[pos + 1:pos + 1 + length].decode("utf-8", "replace"))
        pos += 1 + length


def txt_answers(data, wanted):
    """The TXT records for wanted (a list of labels) among the answers, each a list of strings."""
    _, _, questions, answers, authority, additional = struct.unpack("!HHHHHH", data[:12])
    pos = 12
    for _ in range(questions):
        pos = skip_name(data, pos) + 4
    found = []
    for _ in range(answers + authority + additional):
        name = read_name(data, pos)
        pos = skip_name(data, pos)
        rtype, _, _, length = struct.unpack("!HHIH", data[pos:pos + 10])
        pos += 10
        rdata = data[pos:pos + length]
        pos += length
        if rtype != 16 or [l.lower() for l in name] != [l.lower() for l in wanted]:
            continue
        strings, i = [], 0
        while i < len(rdata):
            strings.append(rdata[i + 1:i + 1 + rdata[i]])
            i += 1 + rdata[i]
        found.append(strings)
    return found


def main():
    instance, service = sys.argv[1], sys.argv[2]
    address = sys.argv[3] if len(sys.argv) > 3 else "224.0.0.251"
    wanted = [instance] + service.split(".") + ["local"]
    query = struct.pack("!HHHHHH", 0x5156, 0, 1, 0, 0, 0) + encode_name(wanted) + struct.pack("!HH", 16, 1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    sock.bind(("127.0.0.1", 0))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    end = time.monotonic() + 5
    next_send = 0.0
    while time.monotonic() < end:
        if time.monotonic() >= next_send:
            sock.sendto(query, (address, 5353))
            next_send = time.monotonic() + 1
        sock.settimeout(max(0.05, min(next_send, end) - time.monotonic()))
        try:
            data, _ = sock.recvfrom(9000)
        except socket.timeout:
            continue
        records = txt_answers(data, wanted)
        if records:
            strings = records[0]
            print(len(strings))
            for s in strings:
                print(repr(s))
            return 0
    print("no answer")
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the messenger's new-message chime (data/Media/notify.wav): two soft notes,
a fifth apart, each fading out. Our own sound, made from numbers; run it again and the
file comes out byte for byte the same."""
import math
import struct
import sys
import wave

RATE = 22050


def note(freq, seconds, volume):
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        fade = math.exp(-6.0 * t / seconds)
        attack = min(1.0, i / (RATE * 0.005))
        # A touch of the octave above makes it ring rather than beep.
        s = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        yield volume * attack * fade * s / 1.25


def main(path):
    samples = list(note(784.0, 0.16, 0.45)) + list(note(1174.7, 0.32, 0.4))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "data/Media/notify.wav")

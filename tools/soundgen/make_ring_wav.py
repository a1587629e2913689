#!/usr/bin/env python3
"""Writes the call window's two ring sounds into the program folder (data/): ringout.wav,
the soft purr the caller hears while the other side rings, and ringin.wav, the brighter
trill of a call coming in. Each lasts about a second, so one plays per ring of 1.5 s. Our
own sounds, made from numbers; run it again and the files come out byte for byte the same."""
import math
import struct
import sys
import wave

RATE = 22050


def envelope(i, count, attack=0.02, release=0.08):
    t = i / RATE
    length = count / RATE
    return min(1.0, t / attack, (length - t) / release) if length > t else 0.0


def tone(freqs, seconds, volume):
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        s = sum(math.sin(2 * math.pi * f * t) for f in freqs) / len(freqs)
        yield volume * envelope(i, count) * s


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def ring_out():
    # Two close notes together beat gently: the sound of a line ringing far away.
    return list(tone((440.0, 480.0), 0.9, 0.35)) + silence(0.1)


def ring_in():
    # A trill of short alternating notes, twice.
    samples = []
    for _ in range(2):
        for _ in range(4):
            samples += list(tone((1046.5,), 0.05, 0.4)) + list(tone((1318.5,), 0.05, 0.4))
        samples += silence(0.1)
    return samples


def write(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def main(folder):
    write(folder + "/ringout.wav", ring_out())
    write(folder + "/ringin.wav", ring_in())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "data")

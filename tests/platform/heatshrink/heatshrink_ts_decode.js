// Decodes a batch of heatshrink streams with heatshrink-ts, the independent decoder our output is checked
// against. Input file: per case u8 window bits, u8 look-ahead bits, u32le length, stream bytes.
// Output file: per case u32le length, decoded bytes.
'use strict';
const fs = require('fs');
const { HeatshrinkDecoder } = require('heatshrink-ts');

const input = fs.readFileSync(process.argv[2]);
const parts = [];
let at = 0;
while (at < input.length) {
    const windowBits = input[at];
    const lookaheadBits = input[at + 1];
    const length = input.readUInt32LE(at + 2);
    at += 6;
    const decoder = new HeatshrinkDecoder(windowBits, lookaheadBits, 1024);
    decoder.process(input.subarray(at, at + length));
    at += length;
    const output = decoder.getOutput();
    const header = Buffer.alloc(4);
    header.writeUInt32LE(output.length);
    parts.push(header, Buffer.from(output.buffer, output.byteOffset, output.length));
}
fs.writeFileSync(process.argv[3], Buffer.concat(parts));

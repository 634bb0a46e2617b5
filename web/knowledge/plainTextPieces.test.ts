import { describe, expect, it } from "vitest";
import { bidiMarked, plainTextParts, plainTextPieces } from "./plainTextPieces";

const limits = { linesPerPiece: 2, charactersPerPiece: 6 };

describe("plainTextPieces", () => {
  it.each<[string, string, string[]]>([
    ["an empty text", "", []],
    ["one short line without a break", "ab", ["ab"]],
    ["whole lines, so many to a piece", "a\nb\nc\nd\ne", ["a\nb\n", "c\nd\n", "e"]],
    ["empty lines and spaces kept", "\n\n  x \n", ["\n\n", "  x \n"]],
    ["a piece closed early where the next line would pass its size", "abc\nde\nf\n", ["abc\n", "de\nf\n"]],
    [
      "a long line cut into runs, its break with the last",
      "ab\n0123456789abc\nz",
      ["ab\n", "012345", "6789ab", "c\n", "z"],
    ],
    ["a line of exactly a piece's size left whole", "01234\n", ["01234\n"]],
    ["a cut moved back before a surrogate pair", "01234\u{1f600}x", ["01234", "\u{1f600}x"]],
    ["line breaks of CR LF kept with their lines", "a\r\nb\r\nc", ["a\r\nb\r\n", "c"]],
  ])("%s", (_name, text, expected) => {
    const pieces = plainTextPieces(text, limits);
    expect(pieces).toEqual(expected);
    expect(pieces.join("")).toBe(text);
  });

  it("cuts a million short lines and a 2 MB line into pieces that each stay small", () => {
    const manyLines = Array.from({ length: 1_000_000 }, (_, index) => String(index % 10)).join("\n");
    const oneLine = "x".repeat(2_000_000);
    for (const text of [manyLines, oneLine]) {
      const pieces = plainTextPieces(text);
      expect(pieces.join("")).toBe(text);
      expect(Math.max(...pieces.map((piece) => piece.length))).toBeLessThanOrEqual(2000);
      expect(Math.max(...pieces.map((piece) => piece.split("\n").length - 1))).toBeLessThanOrEqual(50);
    }
  });
});

describe("plainTextParts", () => {
  const part = (firstPiece: number, endPiece: number, firstLine: number, lastLine: number) => ({
    firstPiece,
    endPiece,
    firstLine,
    lastLine,
  });
  // Three rows a part, a row for each four characters.
  const limits = { rowsPerPart: 3, columns: 4 };
  it.each<[string, string[], ReturnType<typeof part>[]]>([
    ["no pieces", [], []],
    ["pieces that fit one part", ["a\nb\n", "c"], [part(0, 2, 1, 3)]],
    [
      "parts of whole pieces, the last ending without a break",
      ["a\nb\n", "c\nd\n", "e"],
      [part(0, 1, 1, 2), part(1, 3, 3, 5)],
    ],
    ["a text that ends with its line break", ["a\n", "b\n", "c\n", "d\n"], [part(0, 3, 1, 3), part(3, 4, 4, 4)]],
    ["a line wrapped into rows at the columns", ["abcdefghi\n", "j\n"], [part(0, 1, 1, 1), part(1, 2, 2, 2)]],
    ["a line of exactly the columns one row", ["abcd\nefgh\n", "ijkl\n"], [part(0, 2, 1, 3)]],
    ["a line cut across two parts, in both", ["a\nb\n", "0123", "4567\n", "c"], [part(0, 2, 1, 3), part(2, 4, 3, 4)]],
    ["empty lines a row each", ["\n\n", "\n", "\nx"], [part(0, 2, 1, 3), part(2, 3, 4, 5)]],
    ["a piece taller than a part alone in its part", ["x".repeat(20), "y"], [part(0, 1, 1, 1), part(1, 2, 1, 1)]],
  ])("%s", (_name, pieces, expected) => {
    expect(plainTextParts(pieces, limits)).toEqual(expected);
  });

  it("keeps a million short lines in one part, and cuts four million into parts each under the engines' height", () => {
    const short = plainTextPieces("x\n".repeat(1_000_000));
    expect(plainTextParts(short)).toEqual([part(0, short.length, 1, 1_000_000)]);
    const long = plainTextParts(plainTextPieces(`${"x\n".repeat(3_999_999)}the last line`));
    expect(long.map(({ firstLine, lastLine }) => [firstLine, lastLine])).toEqual([
      [1, 1_400_000],
      [1_400_001, 2_800_000],
      [2_800_001, 4_000_000],
    ]);
  });
});

describe("bidiMarked", () => {
  const mark = (abbreviation: string, codePoint: string) => ({
    mark: abbreviation,
    title: expect.stringContaining(codePoint),
  });
  it.each<[string, string, unknown[]]>([
    ["text without controls", "plain", ["plain"]],
    ["an override in a file name", "evil\u202etxt.exe", ["evil", mark("RLO", "U+202E"), "txt.exe"]],
    [
      "every control",
      "\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069",
      [
        mark("LRE", "U+202A"),
        mark("RLE", "U+202B"),
        mark("PDF", "U+202C"),
        mark("LRO", "U+202D"),
        mark("RLO", "U+202E"),
        mark("LRI", "U+2066"),
        mark("RLI", "U+2067"),
        mark("FSI", "U+2068"),
        mark("PDI", "U+2069"),
      ],
    ],
    ["controls at both ends", "\u2067a\u2069", [mark("RLI", "U+2067"), "a", mark("PDI", "U+2069")]],
    ["right-to-left letters and other format characters left alone", "\u05d0\u200f\u200eb", ["\u05d0\u200f\u200eb"]],
  ])("%s", (_name, text, expected) => {
    expect(bidiMarked(text)).toEqual(expected);
  });
});

import { describe, expect, it } from "vitest";
import { appendDictation, attachmentContentType, droppedPathName, isAcceptedAttachment } from "./attachmentRules";

describe("isAcceptedAttachment", () => {
  it.each([
    ["report.PDF ", true],
    ["notes.md", true],
    ["archive.zip", true],
    ["setup.exe", false],
    ["Makefile", false],
    ["photo.jpeg.bak", false],
  ])("%s → %s", (name, expected) => {
    expect(isAcceptedAttachment(name)).toBe(expected);
  });
});

describe("attachmentContentType", () => {
  it.each([
    ["the browser's type wins", "a.csv", "application/vnd.ms-excel", "application/vnd.ms-excel"],
    ["csv by name", "a.csv", "", "text/csv"],
    ["markdown by name", "a.markdown", "", "text/markdown"],
    ["jpeg by name", "a.JPG", "", "image/jpeg"],
    ["xlsx by name", "a.xlsx", "", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"],
    ["other text endings stay text", "config.yaml", "", "text/plain"],
    ["binary endings are not claimed as text", "deck.pptx", "", "application/octet-stream"],
    ["archives are not claimed as text", "bundle.tgz", "", "application/octet-stream"],
  ])("%s", (_name, name, browserType, expected) => {
    expect(attachmentContentType(name, browserType)).toBe(expected);
  });
});

describe("droppedPathName", () => {
  it.each([
    ["/home/ana/Documents/plan.md", "plan.md"],
    ["C:\\Users\\ana\\report.pdf", "report.pdf"],
    ["/", "Dropped file"],
  ])("%s → %s", (path, expected) => {
    expect(droppedPathName(path)).toBe(expected);
  });
});

describe("appendDictation", () => {
  it.each([
    ["into an empty draft", "", "  hello there ", "hello there"],
    ["after a trailing space, exactly one space", "Note: ", "buy milk", "Note: buy milk"],
    ["after text", "Note", "buy milk", "Note buy milk"],
    ["empty dictation changes nothing", "Draft  ", "   ", "Draft  "],
  ])("%s", (_name, draft, dictated, expected) => {
    expect(appendDictation(draft, dictated)).toBe(expected);
  });
});

import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DictationSettingsPanel, type DictationSettingsPanelProps } from "./DictationSettingsPanel";
import type { ModelStatusView } from "./speechTypes";
import { englishModelRow } from "./testSupport/modelRows";

const row = englishModelRow;
const problem = "The model's files could not be opened (cut short), so they were removed. Download the model again.";

function show(rows: ModelStatusView[]) {
  const props: DictationSettingsPanelProps = {
    notice: null,
    loading: false,
    desktop: true,
    rows,
    devices: [],
    selectedModel: null,
    selectedDevice: null,
    onDownload: () => {},
    onDelete: () => {},
    onSelect: () => {},
    onChooseDevice: () => {},
    renderNotice: () => null,
  };
  render(<DictationSettingsPanel {...props} />);
}

describe("a model card", () => {
  it.each([
    ["says why a removed model is not downloaded", { ...row, problem }, problem],
    ["shows no note while the model downloads again", { ...row, state: "downloading" as const, problem }, null],
    ["shows no note without a problem", row, null],
  ])("%s", (_name, shown, note) => {
    show([shown]);
    if (note) expect(screen.getByRole("note")).toHaveTextContent(note);
    else expect(screen.queryByRole("note")).toBeNull();
  });
});

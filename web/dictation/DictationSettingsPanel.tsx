import type { ReactNode } from "react";
import { Check, Download, Trash2 } from "lucide-react";
import { formatModelSize, inputDeviceChoices, progressPercent } from "./speechModels";
import type { InputDevice, ModelId, ModelStatusView } from "./speechTypes";
import type { DictationNotice } from "./dictationTab";
import "./dictation.css";

export type DictationSettingsPanelProps = {
  notice: DictationNotice;
  loading: boolean;
  desktop: boolean;
  rows: ModelStatusView[];
  devices: InputDevice[];
  selectedModel: ModelId | null;
  selectedDevice: string | null;
  onDownload: (row: ModelStatusView) => void;
  onDelete: (row: ModelStatusView) => void;
  onSelect: (row: ModelStatusView) => void;
  onChooseDevice: (choice: string) => void;
  renderNotice: (notice: DictationNotice) => ReactNode;
};

export function DictationSettingsPanel(props: DictationSettingsPanelProps) {
  return (
    <section className="settings-panel" role="tabpanel" aria-label="Dictation">
      <h2>Transcription Model</h2>
      <p className="settings-muted">
        Download a model to enable speech-to-text dictation. Models run locally on your device.
      </p>
      {props.rows.length === 0 ? (
        <p className="settings-muted">
          {!props.desktop
            ? "Dictation runs natively and is only available in the Korvane desktop app; the desktop runtime was not detected in this window."
            : props.loading
              ? "Loading models…"
              : "No transcription models are available."}
        </p>
      ) : null}
      <div className="speech-model-list">
        {props.rows.map((row) => (
          <ModelCard key={row.id} row={row} selected={row.id === props.selectedModel} {...props} />
        ))}
      </div>
      <h2>Microphone</h2>
      <p className="settings-muted">Choose which microphone to use for dictation.</p>
      <label className="speech-device-field">
        Input Device
        <select value={props.selectedDevice ?? ""} onChange={(event) => props.onChooseDevice(event.target.value)}>
          {inputDeviceChoices(props.devices).map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      </label>
      {props.renderNotice(props.notice)}
    </section>
  );
}

function ModelCard({
  row,
  selected,
  onDownload,
  onDelete,
  onSelect,
}: { row: ModelStatusView; selected: boolean } & DictationSettingsPanelProps) {
  const percent = progressPercent(row.progress);
  return (
    <article className="speech-model-card">
      <div className="speech-model-text">
        <strong>{row.label}</strong>
        <span>{row.sublabel}</span>
        <small>{formatModelSize(row.totalBytes)}</small>
        {row.state === "not-downloaded" && row.problem ? (
          <small className="speech-model-problem" role="note">
            {row.problem}
          </small>
        ) : null}
      </div>
      <div className="speech-model-actions">
        {row.state === "not-downloaded" ? (
          <button
            type="button"
            className="settings-secondary"
            aria-label={`Download ${row.label}`}
            onClick={() => onDownload(row)}
          >
            <Download size={14} aria-hidden="true" /> Download
          </button>
        ) : null}
        {row.state === "ready" ? (
          <>
            <button
              type="button"
              className={selected ? "settings-primary" : "settings-secondary"}
              aria-pressed={selected}
              aria-label={selected ? `${row.label} selected` : `Select ${row.label}`}
              onClick={() => onSelect(row)}
            >
              {selected ? <Check size={14} aria-hidden="true" /> : null} {selected ? "Selected" : "Select"}
            </button>
            <button
              type="button"
              className="settings-icon-button"
              aria-label={`Delete ${row.label}`}
              title={`Delete ${row.label}`}
              onClick={() => onDelete(row)}
            >
              <Trash2 size={14} aria-hidden="true" />
            </button>
          </>
        ) : null}
        {row.state === "downloading" ? (
          <div
            className="speech-model-progress-bar"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
            aria-label={`${percent}%`}
          >
            <div className="speech-model-progress-fill" style={{ width: `${percent}%` }} />
            <span className="speech-model-progress-label">{percent}%</span>
          </div>
        ) : null}
      </div>
    </article>
  );
}

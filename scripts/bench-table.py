#!/usr/bin/env python3
# Turns the raw figures of scripts/bench-desktop.sh into one Markdown table.
#   bench-table.py <results folder>
# The folder holds launches.jsonl (launch_probe lines with the program's name
# and /usr/bin/time's peak), bridge.jsonl, attach.jsonl, desktop-page.jsonl and page.jsonl
# (one JSON line per case) and <name>.json (Google Benchmark's JSON) for each
# native benchmark.
import json
import statistics
import sys
from pathlib import Path

folder = Path(sys.argv[1])
rows = []


def row(area, case, figure, beside="", ratio=""):
    rows.append((area, case, figure, beside, ratio))


def lines(name):
    path = folder / name
    if not path.exists():
        return []
    return [json.loads(text) for text in path.read_text().splitlines() if text.startswith("{")]


def benchmarks(name):
    path = folder / f"{name}.json"
    if not path.exists():
        return {}
    try:
        data = json.loads(path.read_text())
    except json.JSONDecodeError:
        return {}
    return {entry["name"]: entry for entry in data.get("benchmarks", []) if "error_message" not in entry}


def ms(value):
    if value < 0.01:
        return f"{value * 1000:.2f} µs"
    return f"{value:.3f} ms" if value < 1 else f"{value:.1f} ms" if value < 100 else f"{value:.0f} ms"


def times(a, b):
    return f"{a / b:.2f}×" if b else ""


def in_ms(entry, key="real_time"):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[entry.get("time_unit", "ns")]
    return entry[key] * scale


# Launch to first paint and memory, beside a bare WebKitGTK window.
launches = lines("launches.jsonl")
programs = {name: [r for r in launches if r["program"] == name] for name in ("korvane", "minimal_webview")}
if all(programs.values()):
    med = {name: (lambda key, rs=rs: statistics.median(r[key] for r in rs)) for name, rs in programs.items()}
    count = min(len(rs) for rs in programs.values())
    for key, case, scale, unit in (
        ("paint_ms", f"launch to first page paint (median of {count})", 1, "ms"),
        ("window_ms", "launch to window mapped", 1, "ms"),
        ("tree_pss_kb", "memory of the process tree (PSS) after the paint", 1 / 1024, "MiB"),
        ("max_rss_kb", "peak resident size of the program's process", 1 / 1024, "MiB"),
    ):
        ours, bare = med["korvane"](key) * scale, med["minimal_webview"](key) * scale
        figure = ms(ours) if unit == "ms" else f"{ours:.0f} MiB"
        other = ms(bare) if unit == "ms" else f"{bare:.0f} MiB"
        row("launch", case, figure, f"bare WebKitGTK window: {other}", times(ours, bare))

# Bridge round trips in the real program.
for line in lines("bridge.jsonl"):
    if "floor_median_ms" in line:
        figure = f"{ms(line['median_ms'])} ({line['calls']} calls)"
        row("bridge", line["case"], figure, f"bare WebKitGTK bridge: {ms(line['floor_median_ms'])}", f"{line['ratio']}×")
        continue
    figure = f"{ms(line['median_ms'])} (p95 {ms(line['p95_ms'])}, {line['calls']} calls)"
    row("bridge", line["case"], figure)
    if "longest_main_thread_stall_ms" in line:
        row("bridge", f"{line['case']}: longest main-thread stall", ms(line["longest_main_thread_stall_ms"]))
    for key, value in line.items():
        if key.endswith("_MiB") and isinstance(value, dict):
            process = key[: -len("_MiB")]
            row("bridge", f"memory of {process} after the 64 MB call", f"{value['now']} MiB (peak {value['peak']} MiB)")

# Attaching the largest file in the program's composer: the page's longest stall beside the idle page's,
# the time until ready beside a direct upload of the same bytes.
for line in lines("attach.jsonl"):
    if "gap_ratio" not in line:
        continue
    row("attach", f"{line['case']}: longest main-thread gap", ms(line["longest_main_thread_gap_ms"]),
        f"the idle page: {ms(line['idle_floor_gap_ms'])}", f"{line['gap_ratio']}×")
    row("attach", f"{line['case']}: until the chip is ready", ms(line["until_ready_ms"]),
        f"a direct upload: {ms(line['direct_upload_ms'])}", f"{line['time_ratio']}×")

# Record decoding against nlohmann's parse of the same 1 MB text.
records = benchmarks("records_bench")
nlohmann = records.get("BM_NlohmannParseOnly")
if nlohmann:
    base = in_ms(nlohmann)
    for name, case in (
        ("BM_DecodeConversationText", "decode a 1 MB conversation straight from text"),
        ("BM_OurParseOnly", "our JSON reader alone (generic value)"),
        ("BM_ParseThenDecodeConversation", "our reader, then decode the value"),
    ):
        if name in records:
            ours = in_ms(records[name])
            row("records", case, ms(ours), f"nlohmann::json::parse: {ms(base)}", times(ours, base))
if "BM_WriteConversation" in records:
    row("records", "write the 1 MB conversation as text", ms(in_ms(records["BM_WriteConversation"])))

# Uploads: argument reading, body building and the HTTP request.
labels = {
    "upload_arguments_read": "read the upload argument (JSON array of bytes)",
    "upload_body_build": "build the multipart body",
    "upload_request_loopback": "upload request, loopback server",
    "upload_request_devserver": "upload request, devserver",
}
for name, entry in benchmarks("upload_bench").items():
    family, size = name.split("/")[:2]
    row("uploads", f"{labels.get(family, family)}, {size} MiB", ms(in_ms(entry)))

# Speech: the engine's own time beside ONNX Runtime's, capture and resampling.
for name, entry in benchmarks("engine_bench").items():
    seconds = name.split("/")[1]
    row(
        "speech",
        f"engine overhead, {seconds} s dictation ({entry['runs']:.0f} model runs)",
        ms(entry["engine_ms"]),
        f"inside ONNX Runtime: {ms(entry['ort_ms'])}",
        f"{entry['engine_per_ort'] * 100:.2f} %",
    )
capture = benchmarks("speech_capture_bench")
if "append_i16_stereo_buffer" in capture:
    row("speech", "capture: convert, downmix and append one 10 ms buffer", ms(in_ms(capture["append_i16_stereo_buffer"])))
for seconds in ("10", "60", "600"):
    entry = capture.get(f"resample_recording/{seconds}")
    if entry:
        shorter = capture.get("resample_recording/60") if seconds == "600" else None
        row(
            "speech",
            f"resample a {seconds} s recording to 16 kHz",
            ms(in_ms(entry)),
            "60 s recording" if shorter else "",
            times(in_ms(entry), in_ms(shorter)) if shorter else "",
        )

# The page in the desktop program, beside its page's own fetch and a bare WebKitGTK page.
for line in lines("desktop-page.jsonl"):
    if "floor_fetch_ms" in line:
        command = line.get("command_read_ms")
        path = f"command path {ms(command)}" if command is not None else f"command path failed: {line['command_read_failure']}"
        row(
            "program page",
            f"{line['case']}: last message shown",
            f"{ms(line['median_ms'])} (max {ms(line['max_ms'])}, {line['runs']} runs, "
            f"{line['messages_in_document']} messages in the document)",
            f"the page's fetch and decode: {ms(line['floor_fetch_ms'])}; {path}; service {ms(line['service_answer_ms'])}",
            f"{line['ratio_to_floor']}×" if line["ratio_to_floor"] is not None else "",
        )
        row(
            "program page",
            f"{line['case']}: a second one of that size in the same program",
            ms(line["second_open_in_the_same_program_ms"]),
            f"command path, warm: {ms(line['command_read_in_the_opened_program_ms'])}",
        )
        row("program page", f"{line['case']}: web process memory", f"{line['web_process_mib']} MiB")
        row("program page", f"{line['case']}: scrolling to the top, longest frame", ms(line["scroll_to_top_longest_frame_ms"]))
    else:
        floor = line["floor"]
        ratio = line["slow_frames_ratio_to_floor"]
        row(
            "program page",
            f"{line['case']}: frames over 50 ms",
            f"{line['frames_over_50_ms']:.0f} ({ms(line['time_in_frames_over_50_ms'])}), longest {ms(line['longest_frame_ms'])}",
            f"bare WebKitGTK page: {floor['frames_over_50_ms']:.0f} ({ms(floor['time_in_frames_over_50_ms'])}), "
            f"longest {ms(floor['longest_frame_ms'])}",
            f"{ratio}×" if ratio is not None else "",
        )
        row(
            "program page",
            f"{line['case']}: until the whole answer is shown",
            ms(line["shown_after_ms"]),
            f"bare WebKitGTK page: {ms(floor['shown_after_ms'])}",
            times(line["shown_after_ms"], floor["shown_after_ms"]),
        )

# The page in Chromium against the devserver.
for line in lines("page.jsonl"):
    if "median_ms" in line:
        extra = f", {line['messages_in_document']} messages in the document" if "messages_in_document" in line else ""
        row("page", line["case"], f"{ms(line['median_ms'])} (max {ms(line['max_ms'])}, {line['runs']} runs{extra})")
    else:
        row("page", f"{line['case']}: until the whole answer is shown", ms(line["shown_after_ms"]))
        row(
            "page",
            f"{line['case']}: main thread busy",
            ms(line["main_thread_busy_ms"]),
            f"script {ms(line['script_ms'])}, style {ms(line['style_ms'])}, layout {ms(line['layout_ms'])}",
        )
        row("page", f"{line['case']}: longest task", ms(line["longest_task_ms"]))

print("| area | case | figure | beside | ratio |")
print("|---|---|---|---|---|")
for cells in rows:
    print("| " + " | ".join(cells) + " |")

import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const createFileDrop = vi.fn();
const fileDropStatus = vi.fn();
vi.mock("../client/wrappers/fileDrops", () => ({
  createFileDrop: (args: unknown) => createFileDrop(args),
  fileDropStatus: (token: string, id: string) => fileDropStatus(token, id),
}));

const { FileDropForm } = await import("./FileDropPage");

function pick(count: number, type = "text/markdown") {
  const files = Array.from({ length: count }, (_, index) => new File([`# ${index}`], `note-${index}.md`, { type }));
  const input = document.querySelector('input[type="file"]') as HTMLInputElement;
  fireEvent.change(input, { target: { files } });
}

async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

describe("FileDropPage", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    createFileDrop.mockReset();
    fileDropStatus.mockReset();
  });
  afterEach(() => vi.useRealTimers());

  it("keeps the first 25 of 30 files and sends untyped files as octet streams with a new key each time", async () => {
    render(<FileDropForm accessToken="token" />);
    pick(30);
    expect(screen.getByText("25 files selected")).toBeInTheDocument();
    pick(1, "");
    createFileDrop
      .mockRejectedValueOnce(new Error("Korvane request timed out"))
      .mockResolvedValueOnce({ batch_id: "b1", status: "completed", files: [] });
    fireEvent.click(screen.getByRole("button", { name: "Upload" }));
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent("Korvane request timed out");
    fireEvent.click(screen.getByRole("button", { name: "Upload" }));
    await flush();
    const [first, second] = createFileDrop.mock.calls.map(([args]) => args);
    expect(first).toMatchObject({
      accessToken: "token",
      scope: "private",
      destinationPath: "~/raw",
      files: [{ name: "note-0.md", contentType: "application/octet-stream", bytes: expect.any(Blob) }],
    });
    expect(await first.files[0].bytes.text()).toBe("# 0");
    expect(first).not.toHaveProperty("instructions");
    expect(first.idempotencyKey).not.toBe(second.idempotencyKey);
  });

  it.each(["completed", "partial_failed", "failed"])("shows a batch %s at creation without polling", async (status) => {
    render(<FileDropForm accessToken="token" />);
    pick(1);
    createFileDrop.mockResolvedValue({
      batch_id: "b1",
      status,
      files: [{ id: "f1", filename: "note-0.md", status }],
    });
    fireEvent.click(screen.getByRole("button", { name: "Upload" }));
    await flush();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(fileDropStatus).not.toHaveBeenCalled();
    expect(screen.getByRole("region", { name: "Batch status" })).toHaveClass("batch-status", status);
  });

  it.each(["completed", "partial_failed", "failed"])("stops polling at a poll that answers %s", async (status) => {
    render(<FileDropForm accessToken="token" />);
    pick(1);
    createFileDrop.mockResolvedValue({ batch_id: "b1", status: "queued", files: [] });
    fileDropStatus.mockResolvedValue({ batch_id: "b1", status, files: [] });
    fireEvent.click(screen.getByRole("button", { name: "Upload" }));
    await flush();
    await act(async () => vi.advanceTimersByTime(1400));
    await flush();
    expect(screen.getByRole("region", { name: "Batch status" })).toHaveClass(status);
    await act(async () => vi.advanceTimersByTime(10_000));
    await flush();
    expect(fileDropStatus).toHaveBeenCalledTimes(1);
  });

  it("polls every 1,400 ms until a finished status, and stops on a failed poll", async () => {
    render(<FileDropForm accessToken="token" />);
    pick(2);
    createFileDrop.mockResolvedValue({ batch_id: "b1", status: "queued", files: [] });
    fileDropStatus
      .mockResolvedValueOnce({
        batch_id: "b1",
        status: "processing",
        files: [{ id: "f1", name: "x.md", status: "in_progress", error_message: "slow" }],
      })
      .mockRejectedValueOnce(new Error("Korvane returned 500"));
    fireEvent.click(screen.getByRole("button", { name: "Upload" }));
    await flush();
    await act(async () => vi.advanceTimersByTime(1399));
    expect(fileDropStatus).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    await flush();
    expect(fileDropStatus).toHaveBeenCalledWith("token", "b1");
    expect(screen.getByText("in progress")).toBeInTheDocument();
    expect(screen.getByText(/slow/)).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(1400));
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent("Korvane returned 500");
    expect(screen.getByText("processing")).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(fileDropStatus).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["no token", null, 1, "Log in before uploading files."],
    ["nothing chosen", "token", 0, "Choose at least one file."],
  ])("refuses to upload with %s", async (_name, token, count, message) => {
    render(<FileDropForm accessToken={token} />);
    if (count) pick(count);
    fireEvent.submit(screen.getByRole("form", { name: "File Drop" }));
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(createFileDrop).not.toHaveBeenCalled();
  });
});

import { describe, expect, it } from "vitest";
import { useServer } from "./helpers.js";

const server = useServer();

describe("projects and conversations", () => {
  it("creates, renames and deletes a project; its conversations become unfiled", async () => {
    const { access } = await server().login();
    const project = await server().ok("POST", "/v1/chat-projects", { token: access, json: { name: " Research " } });
    expect(Object.keys(project)).toEqual(["id", "user_id", "name", "created_at", "updated_at"]);
    expect(project).toMatchObject({ user_id: "user_demo", name: "Research" });
    expect(
      (
        await server().ok("PATCH", `/v1/chat-projects/${project.id}`, {
          token: access,
          json: { name: "Deep research" },
        })
      ).name,
    ).toBe("Deep research");
    await server().ok("PATCH", "/v1/chat-conversations/conv_welcome", {
      token: access,
      json: { project_id: project.id },
    });
    expect((await server().call("DELETE", `/v1/chat-projects/${project.id}`, { token: access })).status).toBe(204);
    expect((await server().ok("GET", "/v1/chat-conversations/conv_welcome", { token: access })).project_id).toBeNull();
    expect((await server().call("DELETE", `/v1/chat-projects/${project.id}`, { token: access })).status).toBe(404);
  });

  it("keeps users' projects and conversations apart", async () => {
    const member = await server().login("member@korvane.local", "member-password");
    expect(
      (await server().ok("GET", "/v1/chat-projects", { token: member.access })).map((project: any) => project.id),
    ).toEqual(["project_member"]);
    expect((await server().ok("GET", "/v1/chat-conversations", { token: member.access })).conversations).toEqual([]);
    expect((await server().call("GET", "/v1/chat-conversations/conv_welcome", { token: member.access })).status).toBe(
      404,
    );
    expect(
      (
        await server().call("PATCH", "/v1/chat-projects/project_planning", {
          token: member.access,
          json: { name: "x" },
        })
      ).status,
    ).toBe(404);
  });

  it("lists conversation summaries, newest first", async () => {
    const { access } = await server().login();
    const list = await server().ok("GET", "/v1/chat-conversations", { token: access });
    expect(list.conversations.map((item: any) => item.id)).toEqual(["conv_welcome", "conv_q3", "conv_onboarding"]);
    expect(Object.keys(list.conversations[0])).toEqual(["id", "project_id", "title", "created_at", "updated_at"]);
  });

  it("creates a conversation with an answer and appends messages", async () => {
    const { access } = await server().login();
    const created = await server().ok("POST", "/v1/chat-conversations", {
      token: access,
      json: {
        title: null,
        message: "Summarize the roadmap",
        attachments: null,
        project_id: "project_planning",
        scoped_korvane_path: null,
      },
    });
    expect(created).toMatchObject({ project_id: "project_planning", title: "Summarize the roadmap" });
    expect(created.messages.map((message: any) => message.role)).toEqual(["user", "assistant"]);
    expect(Object.keys(created.messages[0])).toEqual([
      "id",
      "conversation_id",
      "role",
      "content",
      "attachments",
      "activities",
      "citations",
      "tool_call_summaries",
      "error_details",
      "completion_status",
      "recovery_details",
      "generated_documents",
      "feedback",
    ]);
    const appended = await server().ok("POST", `/v1/chat-conversations/${created.id}/messages`, {
      token: access,
      json: { message: "Thanks", attachments: null },
    });
    expect(appended.messages).toHaveLength(4);
  });

  it.each([
    ["a rename", { title: "Renamed" }, { title: "Renamed", project_id: null }],
    ["a move", { project_id: "project_onboarding" }, { title: "Welcome to Korvane", project_id: "project_onboarding" }],
    ["nothing", {}, { title: "Welcome to Korvane", project_id: null }],
  ])("updates a conversation with %s", async (_name, json, expected) => {
    const { access } = await server().login();
    expect(await server().ok("PATCH", "/v1/chat-conversations/conv_welcome", { token: access, json })).toMatchObject(
      expected,
    );
  });

  it.each([
    [
      "a move to an unknown project",
      "PATCH",
      "/v1/chat-conversations/conv_welcome",
      { project_id: "project_member" },
      404,
    ],
    ["a blank title", "PATCH", "/v1/chat-conversations/conv_welcome", { title: " " }, 422],
    ["a blank message", "POST", "/v1/chat-conversations", { message: "" }, 422],
    [
      "a bad attachment",
      "POST",
      "/v1/chat-conversations",
      { message: "hi", attachments: [{ kind: "file_asset" }] },
      422,
    ],
    ["a blank project name", "POST", "/v1/chat-projects", { name: "" }, 422],
  ])("refuses %s", async (_name, method, path, json, status) => {
    const { access } = await server().login();
    expect((await server().call(method, path, { token: access, json })).status).toBe(status);
  });

  it("deletes a conversation", async () => {
    const { access } = await server().login();
    expect((await server().call("DELETE", "/v1/chat-conversations/conv_q3", { token: access })).status).toBe(204);
    expect((await server().call("GET", "/v1/chat-conversations/conv_q3", { token: access })).status).toBe(404);
  });
});

describe("drafts, feedback and generated PDFs", () => {
  const drafts = "/v1/chat-conversations/conv_q3/email-drafts";
  const edit = { to: ["team@korvane.local"], cc: [], bcc: [], subject: "Q3 update", body: "Hello **all**" };

  it("renders a preview, sends once, and answers already_resolved after", async () => {
    const { access } = await server().login();
    expect((await server().ok("GET", drafts, { token: access })).drafts[0]).toMatchObject({
      id: "draft_q3",
      status: "staged",
      provider: "gmail",
    });
    expect(await server().ok("POST", `${drafts}/draft_q3/render-preview`, { token: access, json: edit })).toEqual({
      renderedPreviewHtml: "<p>Hello <strong>all</strong></p>",
    });
    expect((await server().ok("POST", `${drafts}/draft_q3/send`, { token: access, json: edit })).status).toBe("sent");
    for (const action of ["send", "cancel"]) {
      const again = await server().call("POST", `${drafts}/draft_q3/${action}`, {
        token: access,
        json: action === "send" ? edit : {},
      });
      expect(again.status).toBe(409);
      expect(again.body).toMatchObject({ error: { code: "already_resolved" } });
    }
  });

  it("refuses to send without a valid recipient", async () => {
    const { access } = await server().login();
    for (const to of [[], ["not an address"]]) {
      expect(
        (await server().call("POST", `${drafts}/draft_q3/send`, { token: access, json: { ...edit, to } })).status,
      ).toBe(422);
    }
  });

  it("stores message feedback", async () => {
    const { access } = await server().login();
    const conversation = await server().ok("GET", "/v1/chat-conversations/conv_welcome", { token: access });
    const id = conversation.messages[1].id;
    const path = `/v1/chat-conversations/conv_welcome/messages/${id}/feedback`;
    expect((await server().ok("PUT", path, { token: access, json: { rating: "down" } })).feedback).toBe("down");
    expect((await server().ok("PUT", path, { token: access, json: { rating: null } })).feedback).toBeNull();
    expect((await server().call("PUT", path, { token: access, json: { rating: "meh" } })).status).toBe(422);
  });

  it("finalizes a conversation's PDF and serves it under the API root", async () => {
    const { access } = await server().login();
    const conversation = await server().ok("POST", "/v1/chat-conversations/conv_q3/generated-pdf/finalize", {
      token: access,
    });
    const [document] = conversation.messages[1].generated_documents;
    expect(document).toMatchObject({
      hasCurrentPdf: true,
      currentPdf: { downloadUrl: "/generated-documents/gendoc_q3/pdf", filename: "Q3 report.pdf" },
    });
    const response = await fetch(`${server().url}/v1${document.currentPdf.downloadUrl}`, {
      headers: { authorization: `Bearer ${access}` },
    });
    expect(response.headers.get("content-type")).toBe("application/pdf");
    expect((await fetch(`${server().url}/v1${document.currentPdf.downloadUrl}`)).status).toBe(401);
  });
});

describe("agent runs", () => {
  it("progresses on each read until it succeeds with a report", async () => {
    const { access } = await server().login();
    const created = await server().ok("POST", "/v1/agent-runs", {
      token: access,
      json: { mode: "deep_research", task: "Market size", scoped_korvane_path: null },
    });
    expect(Object.keys(created)).toEqual([
      "id",
      "status",
      "output_summary",
      "error_details",
      "generated_documents",
      "events",
    ]);
    const statuses = [created.status];
    let run = created;
    for (let poll = 0; poll < 4; poll += 1) {
      run = await server().ok("GET", `/v1/agent-runs/${created.id}`, { token: access });
      statuses.push(run.status);
    }
    expect(statuses).toEqual(["queued", "running", "running", "succeeded", "succeeded"]);
    expect(run.events.map((event: any) => event.event_type)).toEqual([
      "queued",
      "planning",
      "source_read",
      "completed",
    ]);
    expect(run.generated_documents).toHaveLength(1);
    const finalized = await server().ok("POST", `/v1/agent-runs/${created.id}/generated-pdf/finalize`, {
      token: access,
    });
    expect(finalized.hasCurrentPdf).toBe(true);
  });

  it("refuses another mode", async () => {
    const { access } = await server().login();
    expect(
      (await server().call("POST", "/v1/agent-runs", { token: access, json: { mode: "chat", task: "x" } })).status,
    ).toBe(422);
  });
});

describe("chat uploads", () => {
  it("stores an upload as a file asset reference and deletes it", async () => {
    const { access } = await server().login();
    const boundary = "korvane-chat-attachment-abc";
    const body = Buffer.concat([
      Buffer.from(
        `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="a\\"b.txt"\r\nContent-Type: text/plain\r\n\r\n`,
      ),
      Buffer.from([0, 1, 2, 255]),
      Buffer.from(`\r\n--${boundary}--\r\n`),
    ]);
    const ref = await server().ok("POST", "/v1/chat/uploads", {
      token: access,
      body,
      headers: { "content-type": `multipart/form-data; boundary=${boundary}` },
    });
    expect(ref).toEqual({
      kind: "file_asset",
      file_id: expect.any(String),
      pointer_id: expect.any(String),
      path: '~/uploads/chat/a"b.txt',
      filename: 'a"b.txt',
      content_type: "text/plain",
      size_bytes: 4,
      status: "ready",
    });
    expect((await server().call("DELETE", "/v1/chat/uploads", { token: access, json: ref })).status).toBe(204);
    expect((await server().call("DELETE", "/v1/chat/uploads", { token: access, json: ref })).status).toBe(404);
  });
});

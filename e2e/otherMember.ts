// Another member of the workspace, working through the server's API from a
// client of their own. Each call throws unless the server answers 200.

async function ok(response: Response, what: string): Promise<Response> {
  if (response.status !== 200) throw new Error(`${what}: ${response.status} ${await response.text()}`);
  return response;
}

export async function signInAs(server: string, email: string, password: string) {
  const login = await ok(
    await fetch(`${server}/v1/auth/login`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email, password }),
    }),
    `signing in as ${email}`,
  );
  const token = ((await login.json()) as { tokens: { access_token: string } }).tokens.access_token;
  const documentUrl = (path: string) =>
    `${server}/v1/knowledge/documents/${path.split("/").map(encodeURIComponent).join("/")}`;
  const headers = { authorization: `Bearer ${token}`, "content-type": "application/json" };
  return {
    document: async (path: string) => {
      const response = await ok(await fetch(documentUrl(path), { headers }), `reading ${path}`);
      return (await response.json()) as { content: string; revision: string };
    },
    updateDocument: async (path: string, content: string, revision: string) => {
      const response = await fetch(`${documentUrl(path)}/update`, {
        method: "PUT",
        headers,
        body: JSON.stringify({ content, revision, origin: "other-member-window" }),
      });
      await ok(response, `updating ${path}`);
    },
  };
}

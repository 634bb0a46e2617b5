import { afterEach, describe, expect, it } from "vitest";
import { settle } from "../shell/testSupport/fakeBridge";
import { installFakeRenewer, renewedTo, type FakeRenewer } from "./testSupport/fakeRenewer";
import { renewAccessToken, withTokenRenewal, type Renewal } from "./tokenRenewal";

const refusal = (token: string) => ({ code: "unauthorized", message: `${token} was refused.`, status: 401 });

// Answers each call by the token it carries: with the failure set for that token, else with the token.
function fakeServer(failures: Record<string, unknown> = {}) {
  const calls: string[] = [];
  const answer = (token: string) => {
    calls.push(token);
    const failure = failures[token];
    return failure === undefined ? Promise.resolve(`answer for ${token}`) : Promise.reject(failure);
  };
  return { calls, failures, call: (token: string) => withTokenRenewal(token, answer(token), answer) };
}

// Every renewal gives the next token: token-2, token-3, ...
function renewingInTurn(options: { sessionToken?: string } = {}): FakeRenewer {
  let next = 2;
  return installFakeRenewer(async () => renewedTo(`token-${next++}`), options);
}

let renewer: FakeRenewer | null = null;
afterEach(() => renewer?.remove());

describe("withTokenRenewal", () => {
  it("two failures while one renewal runs share it: the renewer runs once and both retries carry the new token", async () => {
    const answers: ((renewal: Renewal) => void)[] = [];
    renewer = installFakeRenewer(() => new Promise((resolve) => answers.push(resolve)));
    const server = fakeServer({ "token-1": refusal("token-1") });
    const calls = Promise.all([server.call("token-1"), server.call("token-1")]);
    await settle();
    for (const answer of answers) answer(renewedTo("token-2"));
    expect(await calls).toEqual(["answer for token-2", "answer for token-2"]);
    expect(renewer.renewals).toEqual(["token-1"]);
    expect(server.calls).toEqual(["token-1", "token-1", "token-2", "token-2"]);
  });

  // The second row's retry carries the session's token, which the server had taken before: only the rule that
  // a call is retried once keeps it from renewing again.
  it.each([
    ["the token just renewed", [] as string[]],
    ["a token the server had taken before", ["token-1"]],
  ])(
    "a call is retried once: a second refusal, with %s, rejects with that refusal after exactly one renewal",
    async (_name, earlier) => {
      renewer = renewingInTurn({ sessionToken: "token-1" });
      const server = fakeServer({ "token-1": refusal("token-1") });
      for (const token of earlier) await server.call(token);
      server.failures["token-2"] = refusal("token-2");
      await expect(server.call("token-1")).rejects.toEqual(refusal("token-2"));
      expect(renewer.renewals).toEqual(["token-1"]);
      expect(server.calls.slice(-2)).toEqual(["token-1", "token-2"]);
    },
  );

  it("a call made with a token older than the session's is retried with the session's, renewing nothing", async () => {
    renewer = renewingInTurn({ sessionToken: "token-2" });
    const server = fakeServer({ "token-1": refusal("token-1") });
    expect(await server.call("token-1")).toBe("answer for token-2");
    expect(renewer.renewals).toEqual([]);
  });

  it.each([
    ["any other failure", "token-1", { status: 404, message: "Not found." }],
    ["a refusal of a call without a token", undefined, refusal("")],
  ])("renews nothing after %s", async (_name, token, failure) => {
    renewer = renewingInTurn();
    const retry = async () => "retried";
    await expect(withTokenRenewal(token, Promise.reject(failure), retry)).rejects.toBe(failure);
    expect(renewer.renewals).toEqual([]);
  });

  it("without a renewer the call fails as it did", async () => {
    const server = fakeServer({ "token-1": refusal("token-1") });
    await expect(server.call("token-1")).rejects.toEqual(refusal("token-1"));
    expect(server.calls).toEqual(["token-1"]);
  });
});

describe("a renewed token that the server refuses in turn", () => {
  // The retry with token-2 is answered as the row says; later the server refuses token-2 as well.
  it.each([
    ["taken (answered)", undefined, { renewals: ["token-1", "token-2"], expiries: 0 }],
    [
      "taken (a failure the server answered)",
      { status: 404, message: "Not found." },
      { renewals: ["token-1", "token-2"], expiries: 0 },
    ],
    ["refused", refusal("token-2"), { renewals: ["token-1"], expiries: 1 }],
    ["not reached (no answer)", new TypeError("Failed to fetch"), { renewals: ["token-1"], expiries: 1 }],
  ])("%s at its first use", async (_name, firstAnswer, expected) => {
    renewer = renewingInTurn();
    const server = fakeServer({ "token-1": refusal("token-1"), "token-2": firstAnswer });
    await server.call("token-1").catch(() => {});
    server.failures["token-2"] = refusal("token-2");
    await server.call("token-2").catch(() => {});
    expect({ renewals: renewer.renewals, expiries: renewer.expiries }).toEqual(expected);
  });

  it("ends the session once, where a socket refused with it would otherwise renew again", async () => {
    renewer = renewingInTurn();
    const server = fakeServer({ "token-1": refusal("token-1"), "token-2": refusal("token-2") });
    await expect(server.call("token-1")).rejects.toEqual(refusal("token-2"));
    expect(await renewAccessToken("token-2")).toBeNull();
    expect({ renewals: renewer.renewals, expiries: renewer.expiries }).toEqual({ renewals: ["token-1"], expiries: 1 });
  });
});

describe("renewals that give no token", () => {
  it("a passing fault fails the call with its own refusal and keeps the session; the next call tries again", async () => {
    renewer = installFakeRenewer({ kind: "failed" });
    const server = fakeServer({ "token-1": refusal("token-1") });
    await expect(server.call("token-1")).rejects.toEqual(refusal("token-1"));
    await expect(server.call("token-1")).rejects.toEqual(refusal("token-1"));
    expect({ renewals: renewer.renewals, expiries: renewer.expiries }).toEqual({
      renewals: ["token-1", "token-1"],
      expiries: 0,
    });
  });

  it("a login that cannot be kept ends the session once for all the calls that waited", async () => {
    renewer = installFakeRenewer({ kind: "ended" });
    const server = fakeServer({ "token-1": refusal("token-1") });
    const outcomes = await Promise.allSettled([server.call("token-1"), server.call("token-1")]);
    expect(outcomes.map((outcome) => outcome.status)).toEqual(["rejected", "rejected"]);
    expect(renewer.expiries).toBe(1);
    expect(server.calls).toEqual(["token-1", "token-1"]);
  });

  // A sign-out removes the renewer first: a renewal that ends after that hands its token to nobody.
  it("a renewer removed while its renewal runs: the waiting calls are not retried", async () => {
    let answer!: (renewal: Renewal) => void;
    renewer = installFakeRenewer(() => new Promise((resolve) => (answer = resolve)));
    const server = fakeServer({ "token-1": refusal("token-1") });
    const call = server.call("token-1");
    await settle();
    renewer.remove();
    answer(renewedTo("token-2"));
    await expect(call).rejects.toEqual(refusal("token-1"));
    expect(server.calls).toEqual(["token-1"]);
  });
});

// A stand-in for the session controller's renewer, for tests of the calls and channels that renew: it records
// the tokens it is asked to renew and how often it was told to end the session, which removes it as the
// controller's does. Given a session token, it follows the session as the controller does (a renewal moves
// it on); without one the session's token is unknown, so every refusal reaches the renewer.
import { setAccessTokenRenewer, type Renewal } from "../tokenRenewal";

export type FakeRenewer = { renewals: string[]; expiries: number; remove: () => void };

export const renewedTo = (accessToken: string): Renewal => ({ kind: "renewed", accessToken });

export function installFakeRenewer(
  answer: Renewal | ((expired: string) => Promise<Renewal>),
  options: { sessionToken?: string } = {},
): FakeRenewer {
  let session = options.sessionToken ?? null;
  const fake: FakeRenewer = { renewals: [], expiries: 0, remove: () => {} };
  fake.remove = setAccessTokenRenewer({
    currentToken: () => session,
    renew: async (expired) => {
      fake.renewals.push(expired);
      const outcome = typeof answer === "function" ? await answer(expired) : answer;
      if (session !== null && outcome.kind === "renewed") session = outcome.accessToken;
      return outcome;
    },
    expire: () => {
      fake.expiries += 1;
      fake.remove();
    },
  });
  return fake;
}

import { describe, expect, it } from "vitest";
import { formSteps, signUpDisabledMessage, type AuthFormState } from "./authFormStore";

const filled: AuthFormState = {
  loginEmail: "ada@example.com",
  loginPassword: "secret",
  loginError: "old",
  registerEmail: "bo@example.com",
  registerPassword: "hunter22",
  registerFullName: "Bo",
  registerInviteKey: "ABCD",
  registerError: "older",
};

describe("formSteps", () => {
  it.each<[string, (state: AuthFormState) => AuthFormState, Partial<AuthFormState>]>([
    ["server editing clears both messages", formSteps.serverEditing, { loginError: "", registerError: "" }],
    ["opening the dialog clears its message", formSteps.loginDialogOpened, { loginError: "" }],
    [
      "closing the dialog clears password and message",
      formSteps.loginDialogClosed,
      { loginPassword: "", loginError: "" },
    ],
    ["a sign-in keeps the e-mail only", formSteps.signedIn, { loginPassword: "" }],
    [
      "a registration clears invite key and password",
      formSteps.registered,
      { registerInviteKey: "", registerPassword: "" },
    ],
    [
      "a refused registration moves the message to sign-in",
      formSteps.registrationRefused,
      { registerError: "", loginError: signUpDisabledMessage },
    ],
    [
      "the register page where sign-up is off",
      (state) => formSteps.registerPageOpened(state, false),
      { registerError: "", loginError: signUpDisabledMessage },
    ],
    [
      "the register page where sign-up is on",
      (state) => formSteps.registerPageOpened(state, true),
      { registerError: "", loginError: "" },
    ],
  ])("%s", (_name, step, changed) => {
    expect(step(filled)).toEqual({ ...filled, ...changed });
  });
});

// The fields and messages of the sign-in and registration forms. The forms read and edit them here; the
// session controller reads them to submit and writes the messages of its steps.
import { createStore } from "../shared/store";

export type AuthFormState = {
  loginEmail: string;
  loginPassword: string;
  loginError: string;
  registerEmail: string;
  registerPassword: string;
  registerFullName: string;
  registerInviteKey: string;
  registerError: string;
};

export const emptyAuthForms: AuthFormState = {
  loginEmail: "",
  loginPassword: "",
  loginError: "",
  registerEmail: "",
  registerPassword: "",
  registerFullName: "",
  registerInviteKey: "",
  registerError: "",
};

export const signUpDisabledMessage = "Sign up is not enabled yet.";

// The forms' transitions: each names the step of the session controller it follows.
export const formSteps = {
  // Back to the server form: the messages were about the old server.
  serverEditing: (state: AuthFormState): AuthFormState => ({ ...state, loginError: "", registerError: "" }),
  loginDialogOpened: (state: AuthFormState): AuthFormState => ({ ...state, loginError: "" }),
  loginDialogClosed: (state: AuthFormState): AuthFormState => ({ ...state, loginPassword: "", loginError: "" }),
  signedIn: (state: AuthFormState): AuthFormState => ({ ...state, loginPassword: "" }),
  registered: (state: AuthFormState): AuthFormState => ({ ...state, registerInviteKey: "", registerPassword: "" }),
  // Registration is refused where the server allows no sign-up; the sign-in form says why.
  registrationRefused: (state: AuthFormState): AuthFormState => ({
    ...state,
    registerError: "",
    loginError: signUpDisabledMessage,
  }),
  registerPageOpened: (state: AuthFormState, signUpAllowed: boolean): AuthFormState => ({
    ...state,
    registerError: "",
    loginError: signUpAllowed ? "" : signUpDisabledMessage,
  }),
};

export const authFormStore = createStore<AuthFormState>(emptyAuthForms);

export function applyFormStep<A extends unknown[]>(
  step: (state: AuthFormState, ...args: A) => AuthFormState,
  ...args: A
): void {
  authFormStore.setState((state) => step(state, ...args));
}

export function setAuthFormField<K extends keyof AuthFormState>(key: K, value: AuthFormState[K]): void {
  authFormStore.setState((state) => (state[key] === value ? state : { ...state, [key]: value }));
}

export const setLoginEmail = (value: string) => setAuthFormField("loginEmail", value);
export const setLoginPassword = (value: string) => setAuthFormField("loginPassword", value);
export const setLoginError = (value: string) => setAuthFormField("loginError", value);
export const setRegisterEmail = (value: string) => setAuthFormField("registerEmail", value);
export const setRegisterPassword = (value: string) => setAuthFormField("registerPassword", value);
export const setRegisterFullName = (value: string) => setAuthFormField("registerFullName", value);
export const setRegisterInviteKey = (value: string) => setAuthFormField("registerInviteKey", value);
export const setRegisterError = (value: string) => setAuthFormField("registerError", value);

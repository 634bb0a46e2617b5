// The page's session controller: the tokens and the signed-in user, the connect, sign-in and registration
// forms, sign-in, registration and sign-out. The start-up sequence and the server switch (stored server,
// health probe, sign-up rules, session restore) run in startUp over this hook's steps, the renewal of a
// signed-in session in useSessionRenewal. The form fields sit in authFormStore, the channels of a signed-in
// session in liveChannelsStore; the hook returns them beside its own state.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import type { NavigateFunction } from "react-router";
import { normalizeBaseUrl } from "../client/baseUrl";
import { clearStoredBaseUrl, isDesktopRuntime, loadStoredBaseUrl, setBaseUrl } from "../client/runtime";
import * as service from "../client/wrappers/shell";
import { authConfig, authLogin, authLogout, authRegister } from "../client/wrappers/auth";
import type { AuthConfig, HealthStatus } from "../client/webFallback";
import * as session from "../shared/session";
import { useSession } from "../shared/useSession";
import { useLoginRequest } from "../shared/useSessionSignal";
import { useStore } from "../shared/useStore";
import {
  applyFormStep,
  authFormStore,
  formSteps,
  setLoginEmail,
  setLoginError,
  setLoginPassword,
  setRegisterEmail,
  setRegisterError,
  setRegisterFullName,
  setRegisterInviteKey,
  setRegisterPassword,
  signUpDisabledMessage,
  type AuthFormState,
} from "./authFormStore";
import { liveChannelsStore, type LiveChannelsState } from "./liveChannelsStore";
import { notKeptMessage, restoreFailedMessage } from "./keychainFailure";
import { keychainFailureMark, keychainFailureSince } from "./keychainPromptStore";
import { formatErrorMessage } from "../shared/errorMessage";
import { formatAuthError, normalizeRegistrationDomains, safeRedirectPath } from "./authErrors";
import * as flowSteps from "./authFlow";
import { closeLoginDialog, loginDialogStore, openLoginDialog } from "./loginDialog";
import { answerLostMessage, savedSignInEndedMessage } from "./refreshFailure";
import { useSessionRenewal } from "./useSessionRenewal";
import { initializeAuthRuntime, switchServer, type StartUpSteps } from "./startUp";
import { defaultAuthRuntimeConfig, type AuthFlow, type AuthRuntimeConfig } from "./authFlow";
import {
  abandonRenewal,
  clearPersistedAuth,
  persistAuthTokens,
  restorePersistedAuthSession,
  takeRestoreRefusal,
  type AuthResponse,
  type AuthTokens,
  type CurrentUser,
} from "./authSessionStore";

export type { AuthResponse, AuthTokens, CurrentUser } from "./authSessionStore";

export { defaultAuthRuntimeConfig, type AuthRuntimeConfig, type AuthScreenStep } from "./authFlow";

// The router's values come from the root; the page-wide busy flag and error, the session end and the
// return to the connect screen default to the shared session's.
export type AuthControllerOptions = {
  navigate: NavigateFunction;
  locationSearch: string;
  isRegisterRoute: boolean;
  setBusy?: (busy: boolean) => void;
  setAppError?: (message: string) => void;
  onSessionCleared?: () => void;
  onBaseUrlEditing?: () => void;
};

export { sessionExpiredMessage } from "./sessionRenewal";

function controllerLog(step: string, details?: Record<string, unknown>, level: "info" | "warn" = "info"): void {
  const line = `[auth-controller ${new Date().toISOString()}] ${step}`;
  const write = level === "warn" ? console.warn : console.info;
  if (details === undefined) write(line);
  else write(line, details);
}

function normalizedRules(config: AuthConfig): AuthRuntimeConfig {
  return {
    registrationEnabled: config.registrationEnabled === true,
    allowedRegistrationDomains: normalizeRegistrationDomains(
      Array.isArray(config.allowedRegistrationDomains) ? config.allowedRegistrationDomains : [],
    ),
    knowledgeEventsEnabled: config.knowledgeEventsEnabled === true,
  };
}

const selectOpen = (state: { open: boolean }) => state.open;
const selectForms = (state: AuthFormState) => state;
const selectConnectionStatus = (state: LiveChannelsState) => state.connectionStatus;
const selectKnowledgeEvent = (state: session.SessionState) => state.knowledgeEvent;

// The next frame, so that a screen set just before is painted; a page that paints no frames goes on anyway.
function nextAnimationFrame(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 100);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      resolve();
    });
  });
}

export function useAuthController(givenOptions: AuthControllerOptions) {
  const { navigate, locationSearch, isRegisterRoute } = givenOptions;
  const setBusy = givenOptions.setBusy ?? session.setBusy;
  const setAppError = givenOptions.setAppError ?? session.setAppError;
  const options = {
    ...givenOptions,
    onSessionCleared: givenOptions.onSessionCleared ?? session.endSession,
    onBaseUrlEditing: givenOptions.onBaseUrlEditing ?? session.serverEditing.emit,
  };
  // Callbacks of the latest render, for the steps that run later.
  const optionsRef = useRef(options);
  useLayoutEffect(() => {
    optionsRef.current = options;
  });

  const [initialBaseUrl] = useState(() => loadStoredBaseUrl());
  const [health, setHealth] = useState<HealthStatus | null>(null);
  const [authTokens, setAuthTokens] = useState<AuthTokens | null>(null);
  const [currentUser, setCurrentUser] = useState<CurrentUser | null>(null);
  const forms = useStore(authFormStore, selectForms);
  const [flow, setFlow] = useState<AuthFlow>(() => flowSteps.initialAuthFlow(initialBaseUrl));
  const step = useCallback(<A extends unknown[]>(transition: (flow: AuthFlow, ...args: A) => AuthFlow, ...args: A) => {
    setFlow((current) => transition(current, ...args));
  }, []);
  const { step: authScreenStep, ready: authReady, configuredBaseUrl, urlError: korvaneUrlError } = flow;
  const [korvaneUrlInput, setKorvaneUrlInput] = useState(initialBaseUrl ?? "");
  const knowledgeEvent = useSession(selectKnowledgeEvent);
  const appConnectionStatus = useStore(liveChannelsStore, selectConnectionStatus);

  const accessToken = authTokens?.access_token ?? null;
  const isLoggedIn = authTokens !== null && currentUser !== null;
  const rulesForServer = flowSteps.rulesForServer(flow);
  const authConfigReady = flowSteps.authConfigReady(flow);
  const authRuntimeConfig = flowSteps.authRuntimeConfig(flow);

  // 2. A protected route sent the user here to sign in: the dialog opens when that becomes so.
  const wantsLogin = new URLSearchParams(locationSearch).get("login") === "1" && authReady && !isLoggedIn;
  useLayoutEffect(() => {
    if (wantsLogin) openLoginDialog();
  }, [wantsLogin]);
  const showLoginModal = useStore(loginDialogStore, selectOpen);

  const applyRules = useCallback(
    (config: AuthRuntimeConfig, server: string) => step(flowSteps.rulesLoaded, server, config),
    [step],
  );
  const dropServer = useCallback(() => step(flowSteps.serverDropped), [step]);

  // In the desktop, probes the server; `reportToPage` puts a failure into the page error as well.
  const refreshHub = useCallback(
    async (reportToPage: boolean) => {
      const started = Date.now();
      controllerLog("refreshHub:start");
      if (!isDesktopRuntime()) {
        controllerLog("refreshHub:skip-web-runtime");
        setAppError("");
        return;
      }
      try {
        const result = await service.health();
        setHealth(result);
        setAppError("");
        controllerLog("refreshHub:korvane_health:done", { ok: result?.ok, durationMs: Date.now() - started });
      } catch (error) {
        controllerLog("refreshHub:korvane_health:failed", { message: formatErrorMessage(error) }, "warn");
        if (reportToPage) setAppError(formatErrorMessage(error));
        throw error;
      }
    },
    [setAppError],
  );

  const loadAuthRuntimeConfig = useCallback(
    async (server: string) => {
      const config = normalizedRules(await authConfig());
      controllerLog("loadAuthRuntimeConfig:response", { ...config });
      applyRules(config, server);
      controllerLog("loadAuthRuntimeConfig:ready");
    },
    [applyRules],
  );

  const restoreSession = useCallback(async () => {
    const started = Date.now();
    controllerLog("restoreSession:start");
    const mark = keychainFailureMark();
    const restored = await restorePersistedAuthSession();
    if (restored) {
      setAuthTokens(restored.tokens);
      setCurrentUser(restored.user);
      controllerLog("restoreSession:restored", { userId: restored.user.id, durationMs: Date.now() - started });
    } else {
      controllerLog("restoreSession:no-restored-session", { durationMs: Date.now() - started });
      // The server refused the kept token (after an earlier exchange of it lost its answer, perhaps), or the
      // keychain would not give it: say so, not nothing.
      const failure = keychainFailureSince(mark);
      const refusal = takeRestoreRefusal();
      if (refusal === "afterLostAnswer") setLoginError(answerLostMessage);
      else if (refusal === "refused") setLoginError(savedSignInEndedMessage);
      else if (failure !== null) setLoginError(restoreFailedMessage(failure));
    }
    step(flowSteps.ready);
    controllerLog("restoreSession:setAuthReady:true");
    return restored !== null;
  }, [step]);

  const failServer = useCallback(
    (error: unknown) => {
      clearStoredBaseUrl();
      step(flowSteps.serverFailed, formatAuthError(error, "Unable to use that Korvane URL."));
    },
    [step],
  );

  // The steps of the start-up sequence and of a server switch.
  const startUpSteps = useCallback(
    (): StartUpSteps => ({
      flow: step,
      useServer: setBaseUrl,
      probe: refreshHub,
      loadRules: loadAuthRuntimeConfig,
      restore: restoreSession,
      failServer,
      log: controllerLog,
    }),
    [failServer, loadAuthRuntimeConfig, refreshHub, restoreSession, step],
  );

  // The start-up sequence, once per controller.
  const startedRef = useRef(false);
  useEffect(() => {
    if (startedRef.current) return;
    startedRef.current = true;
    void initializeAuthRuntime(initialBaseUrl, startUpSteps());
  }, [initialBaseUrl, startUpSteps]);

  const submitKorvaneUrl = useCallback(
    async (event?: FormEvent) => {
      event?.preventDefault();
      setAppError("");
      let normalized: string;
      try {
        normalized = normalizeBaseUrl(korvaneUrlInput);
      } catch (error) {
        step(flowSteps.urlRejected, formatAuthError(error, "Enter a valid Korvane URL."));
        return;
      }
      setBusy(true);
      step(flowSteps.connectStarted);
      await nextAnimationFrame();
      try {
        await switchServer(normalized, { ...startUpSteps(), serverShown: setKorvaneUrlInput });
      } finally {
        setBusy(false);
      }
    },
    [korvaneUrlInput, setAppError, setBusy, startUpSteps, step],
  );

  const editKorvaneUrl = useCallback(() => {
    applyFormStep(formSteps.serverEditing);
    step(flowSteps.serverEditing);
    optionsRef.current.onBaseUrlEditing();
  }, [step]);

  // Stores the new login, then holds it; false when it did not read back intact. Held only once stored: the
  // keychain may wait on its prompt meanwhile, and the signed-in layout (and its window size) follows the login.
  const applySignedInTokens = useCallback(
    async (response: AuthResponse) => {
      const stored = loadStoredBaseUrl();
      if (stored) step(flowSteps.serverInUse, stored);
      const persisted = await persistAuthTokens(response.tokens);
      if (persisted) {
        setAuthTokens(response.tokens);
        setCurrentUser(response.user);
      }
      return persisted;
    },
    [step],
  );

  const endSignedInSession = useCallback(() => {
    setAuthTokens(null);
    setCurrentUser(null);
    optionsRef.current.onSessionCleared();
    session.endLogin();
  }, []);

  const clearSignedInSession = useCallback(async () => {
    endSignedInSession();
    await clearPersistedAuth();
  }, [endSignedInSession]);

  const submitLogin = useCallback(
    async (event?: FormEvent) => {
      event?.preventDefault();
      const { loginEmail, loginPassword } = authFormStore.getSnapshot();
      const email = loginEmail.trim();
      const password = loginPassword.trim();
      if (!email || !password) {
        setLoginError("Enter email and password.");
        return;
      }
      setLoginError("");
      setBusy(true);
      try {
        const response = await authLogin(email, password);
        const mark = keychainFailureMark();
        if (!(await applySignedInTokens(response))) {
          const failure = keychainFailureSince(mark);
          await clearSignedInSession();
          setLoginError(notKeptMessage("Login succeeded but tokens were not persisted in client storage.", failure));
          return;
        }
        setAppError("");
        closeLoginDialog();
        applyFormStep(formSteps.signedIn);
        const redirect = new URLSearchParams(locationSearch).get("redirect");
        if (redirect !== null) navigate(safeRedirectPath(redirect) ?? "/", { replace: true });
      } catch (error) {
        setLoginError(formatAuthError(error, "Unable to log in. Please try again."));
      } finally {
        setBusy(false);
      }
    },
    [applySignedInTokens, clearSignedInSession, locationSearch, navigate, setAppError, setBusy],
  );

  const submitRegister = useCallback(
    async (event?: FormEvent) => {
      event?.preventDefault();
      const { registerEmail, registerInviteKey, registerPassword, registerFullName } = authFormStore.getSnapshot();
      const email = registerEmail.trim().toLowerCase();
      const inviteKey = registerInviteKey.trim().toUpperCase();
      const password = registerPassword.trim();
      const fullName = registerFullName.trim();
      if (!email || !password || !inviteKey) {
        setRegisterError("Enter email, invite key, and password.");
        return;
      }
      if (!authConfigReady || !authRuntimeConfig.registrationEnabled) {
        setRegisterError(signUpDisabledMessage);
        return;
      }
      setRegisterError("");
      setBusy(true);
      try {
        const response = await authRegister(email, password, inviteKey, fullName || undefined);
        const mark = keychainFailureMark();
        if (!(await applySignedInTokens(response))) {
          const failure = keychainFailureSince(mark);
          await clearSignedInSession();
          setRegisterError(
            notKeptMessage("Registration succeeded but tokens were not persisted in client storage.", failure),
          );
          return;
        }
        setAppError("");
        applyFormStep(formSteps.registered);
        navigate("/");
      } catch (error) {
        setRegisterError(formatAuthError(error, "Unable to register. Please try again."));
      } finally {
        setBusy(false);
      }
    },
    [
      applySignedInTokens,
      authConfigReady,
      authRuntimeConfig.registrationEnabled,
      clearSignedInSession,
      navigate,
      setAppError,
      setBusy,
    ],
  );

  // The renewal of the signed-in session's access token, while someone is signed in.
  const stopRenewal = useSessionRenewal(isLoggedIn, {
    renewed: ({ tokens, user }) => {
      setAuthTokens(tokens);
      setCurrentUser(user);
      // Published at once: the calls retried next and the channels read the session, not this hook.
      session.setSignedIn(tokens.access_token, user);
    },
    expired: (message) => {
      void clearSignedInSession().then(() => {
        setLoginError(message);
        optionsRef.current.navigate("/", { replace: true });
      });
    },
    log: controllerLog,
  });

  const logout = useCallback(async () => {
    // A sign-out always wins: no renewal starts from here on, one that runs stores and applies nothing, and
    // the refresh token it got, if the server issued one, is the one to revoke. The kept login goes first,
    // before anything is waited for: should the program end before the server hears of the sign-out, nothing
    // is left that signs the user back in (the desktop's refresh keeps a rotated token only in place of the
    // one it presented, which is gone by then). The desktop is asked at once to sign out the token the renewal
    // presented: it waits for that refresh's answer itself and revokes the rotated token, even as the program
    // ends; a browser waits here for the renewal to end.
    stopRenewal();
    const renewal = abandonRenewal();
    await clearPersistedAuth();
    const refreshToken = isDesktopRuntime()
      ? (renewal.presented ?? authTokens?.refresh_token)
      : ((await renewal.tokens)?.refresh_token ?? authTokens?.refresh_token);
    if (refreshToken) {
      try {
        await authLogout(refreshToken);
      } catch (error) {
        // The local login ends whatever the server says.
        controllerLog("logout:server-refused", { message: formatErrorMessage(error) }, "warn");
      }
    }
    endSignedInSession();
    dropServer();
    const stored = loadStoredBaseUrl();
    if (stored) setKorvaneUrlInput(stored);
    navigate("/", { replace: true });
  }, [authTokens, dropServer, endSignedInSession, navigate, stopRenewal]);

  const openLoginModal = useCallback(() => {
    applyFormStep(formSteps.loginDialogOpened);
    openLoginDialog();
  }, []);
  useLoginRequest(openLoginModal);

  // What other areas read of the session.
  useEffect(() => session.setSignedIn(accessToken, currentUser), [accessToken, currentUser]);
  useEffect(() => session.setConfiguredBaseUrl(configuredBaseUrl), [configuredBaseUrl]);

  const closeLoginModal = useCallback(() => {
    closeLoginDialog();
    applyFormStep(formSteps.loginDialogClosed);
  }, []);

  const openRegisterPage = useCallback(() => {
    closeLoginDialog();
    const allowed = authConfigReady && authRuntimeConfig.registrationEnabled;
    applyFormStep(formSteps.registerPageOpened, allowed);
    if (!allowed) return;
    navigate("/register");
  }, [authConfigReady, authRuntimeConfig.registrationEnabled, navigate]);

  // 1. The sign-up rules follow the server in use (until they arrive they are not known); an answer for an
  // earlier server is dropped.
  useEffect(() => {
    if (configuredBaseUrl === null) return;
    let current = true;
    authConfig().then(
      (config) => {
        if (current) applyRules(normalizedRules(config), configuredBaseUrl);
      },
      (error: unknown) => {
        console.warn("Unable to load Korvane auth config.", error);
        if (current) applyRules(defaultAuthRuntimeConfig, configuredBaseUrl);
      },
    );
    return () => {
      current = false;
    };
  }, [applyRules, configuredBaseUrl]);

  // 3. The knowledge events channel and 6. the chat connection monitor: liveChannelsStore.

  // 4. The registration route of a server that does not allow sign-up. Only rules loaded for the server in
  // use count: the defaults held before they arrive would send every visitor away. The texts are set as the
  // refusal begins, the navigation follows.
  const refuseRegistration = rulesForServer !== null && isRegisterRoute && !rulesForServer.config.registrationEnabled;
  useLayoutEffect(() => {
    if (refuseRegistration) applyFormStep(formSteps.registrationRefused);
  }, [refuseRegistration]);
  useEffect(() => {
    if (refuseRegistration) optionsRef.current.navigate("/", { replace: true });
  }, [refuseRegistration]);

  // 5. Whenever there is no access token, at start too (the monitor's status goes with the monitor).
  useEffect(() => {
    if (accessToken === null) optionsRef.current.onSessionCleared();
  }, [accessToken]);

  const domains = authRuntimeConfig.allowedRegistrationDomains;
  return {
    health,
    authTokens,
    accessToken,
    currentUser,
    setCurrentUser,
    isLoggedIn,
    currentUserName: currentUser?.full_name || currentUser?.email || "User",
    currentUserRole: currentUser?.role || "member",
    authScreenStep,
    showLoginModal,
    openLoginModal,
    closeLoginModal,
    openRegisterPage,
    loginEmail: forms.loginEmail,
    setLoginEmail,
    loginPassword: forms.loginPassword,
    setLoginPassword,
    loginError: forms.loginError,
    registerEmail: forms.registerEmail,
    setRegisterEmail,
    registerPassword: forms.registerPassword,
    setRegisterPassword,
    registerFullName: forms.registerFullName,
    setRegisterFullName,
    registerInviteKey: forms.registerInviteKey,
    setRegisterInviteKey,
    registerError: forms.registerError,
    authRuntimeConfig,
    authConfigReady,
    authReady,
    allowedDomainsLabel: domains.length > 0 ? domains.join(", ") : "Invite-only access",
    configuredBaseUrl,
    korvaneUrlInput,
    setKorvaneUrlInput,
    korvaneUrlError,
    knowledgeEvent,
    appConnectionStatus,
    editKorvaneUrl,
    submitKorvaneUrl,
    submitLogin,
    submitRegister,
    logout,
  };
}

export type AuthController = ReturnType<typeof useAuthController>;

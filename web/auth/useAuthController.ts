// Minimal session controller: connect to a server, sign in, register, sign out.
// It gives the page root the controller's full shape; session restore, token refresh,
// the keychain and the two sockets belong to the accounts subsystem's controller.
import { useCallback, useEffect, useState, type FormEvent } from "react";
import type { NavigateFunction } from "react-router";
import { authConfig, authLogin, authLogout, authRegister } from "../client/service";
import { loadStoredBaseUrl, setBaseUrl, clearStoredBaseUrl } from "../client/runtime";
import type { AuthConfig, HealthStatus } from "../client/webFallback";
import { invokeCommand } from "../client/invoke";
import type { ConnectionStatus } from "../chat/connectionStatus";
import type { KnowledgeEvent } from "../knowledge/knowledgeEvent";

export type CurrentUser = {
  id: string;
  email: string;
  full_name: string | null;
  role: string;
  is_active?: boolean;
  created_at?: string;
};

export type AuthTokens = { access_token: string; refresh_token: string; expires_in?: number; token_type?: string };

export type AuthScreenStep = "connect" | "checking_session" | "signin";

export type AuthControllerOptions = {
  navigate: NavigateFunction;
  locationSearch: string;
  isRegisterRoute: boolean;
  setBusy: (busy: boolean) => void;
  setAppError: (message: string) => void;
  onSessionCleared: () => void;
  onBaseUrlEditing: () => void;
};

type AuthResponse = { tokens: AuthTokens; user: CurrentUser };

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

export function useAuthController(options: AuthControllerOptions) {
  const { navigate, locationSearch, setBusy, onSessionCleared, onBaseUrlEditing } = options;
  const [storedBaseUrl] = useState(() => loadStoredBaseUrl());
  const [authScreenStep, setAuthScreenStep] = useState<AuthScreenStep>(storedBaseUrl ? "checking_session" : "connect");
  const [authReady, setAuthReady] = useState(false);
  const [configuredBaseUrl, setConfiguredBaseUrl] = useState<string | null>(null);
  const [korvaneUrlInput, setKorvaneUrlInput] = useState(storedBaseUrl ?? "");
  const [korvaneUrlError, setKorvaneUrlError] = useState("");
  const [health, setHealth] = useState<HealthStatus | null>(null);
  const [authRuntimeConfig, setAuthRuntimeConfig] = useState<AuthConfig | null>(null);
  const [authTokens, setAuthTokens] = useState<AuthTokens | null>(null);
  const [currentUser, setCurrentUser] = useState<CurrentUser | null>(null);
  const [showLoginModal, setShowLoginModal] = useState(false);
  const [loginEmail, setLoginEmail] = useState("");
  const [loginPassword, setLoginPassword] = useState("");
  const [loginError, setLoginError] = useState("");
  const [registerEmail, setRegisterEmail] = useState("");
  const [registerPassword, setRegisterPassword] = useState("");
  const [registerFullName, setRegisterFullName] = useState("");
  const [registerInviteKey, setRegisterInviteKey] = useState("");
  const [registerError, setRegisterError] = useState("");

  const accessToken = authTokens?.access_token ?? null;
  const isLoggedIn = authTokens !== null && currentUser !== null;

  const connect = useCallback(async (origin: string) => {
    const normalized = await setBaseUrl(origin);
    setConfiguredBaseUrl(normalized);
    const [healthResult, config] = await Promise.all([
      invokeCommand<HealthStatus>("korvane_health").catch(() => null),
      authConfig().catch(() => null),
    ]);
    setHealth(healthResult);
    setAuthRuntimeConfig(config);
  }, []);

  useEffect(() => {
    let cancelled = false;
    void (async () => {
      if (storedBaseUrl) {
        try {
          await connect(storedBaseUrl);
        } catch (error) {
          if (!cancelled) setKorvaneUrlError(messageOf(error));
          clearStoredBaseUrl();
        }
      }
      if (cancelled) return;
      setAuthScreenStep(storedBaseUrl ? "signin" : "connect");
      setAuthReady(true);
    })();
    return () => {
      cancelled = true;
    };
  }, [connect, storedBaseUrl]);

  useEffect(() => {
    if (!accessToken) onSessionCleared();
  }, [accessToken, onSessionCleared]);

  const startSession = useCallback(
    (response: AuthResponse) => {
      setAuthTokens(response.tokens);
      setCurrentUser(response.user);
      setShowLoginModal(false);
      const redirect = new URLSearchParams(locationSearch).get("redirect");
      if (redirect) navigate(redirect, { replace: true });
    },
    [locationSearch, navigate],
  );

  const submitKorvaneUrl = useCallback(
    async (event?: FormEvent) => {
      event?.preventDefault();
      setKorvaneUrlError("");
      setBusy(true);
      try {
        await connect(korvaneUrlInput);
        setAuthScreenStep("signin");
      } catch (error) {
        setKorvaneUrlError(messageOf(error));
      } finally {
        setBusy(false);
        setAuthReady(true);
      }
    },
    [connect, korvaneUrlInput, setBusy],
  );

  const submitLogin = useCallback(
    async (event?: FormEvent) => {
      event?.preventDefault();
      setLoginError("");
      setBusy(true);
      try {
        startSession(await authLogin<AuthResponse>(loginEmail, loginPassword));
        setLoginPassword("");
      } catch (error) {
        setLoginError(messageOf(error));
      } finally {
        setBusy(false);
      }
    },
    [loginEmail, loginPassword, setBusy, startSession],
  );

  const submitRegister = useCallback(
    async (event?: FormEvent) => {
      event?.preventDefault();
      setRegisterError("");
      setBusy(true);
      try {
        startSession(
          await authRegister<AuthResponse>(registerEmail, registerPassword, registerInviteKey, registerFullName || null),
        );
      } catch (error) {
        setRegisterError(messageOf(error));
      } finally {
        setBusy(false);
      }
    },
    [registerEmail, registerPassword, registerInviteKey, registerFullName, setBusy, startSession],
  );

  const clearSession = useCallback(() => {
    setAuthTokens(null);
    setCurrentUser(null);
  }, []);

  const logout = useCallback(async () => {
    const refreshToken = authTokens?.refresh_token;
    setBusy(true);
    try {
      if (refreshToken) await authLogout(refreshToken).catch(() => undefined);
    } finally {
      setBusy(false);
    }
    clearSession();
    setConfiguredBaseUrl(null);
    setAuthScreenStep("connect");
    navigate("/", { replace: true });
  }, [authTokens, clearSession, navigate, setBusy]);

  const editKorvaneUrl = useCallback(() => {
    clearSession();
    setConfiguredBaseUrl(null);
    setAuthScreenStep("connect");
    onBaseUrlEditing();
  }, [clearSession, onBaseUrlEditing]);

  const openLoginModal = useCallback(() => {
    setLoginError("");
    setShowLoginModal(true);
  }, []);
  const closeLoginModal = useCallback(() => setShowLoginModal(false), []);

  const openRegisterPage = useCallback(() => {
    setShowLoginModal(false);
    if (!authRuntimeConfig?.registrationEnabled) {
      setLoginError("Sign up is not enabled yet.");
      return;
    }
    navigate("/register");
  }, [authRuntimeConfig, navigate]);

  const domains = authRuntimeConfig?.allowedRegistrationDomains ?? [];
  return {
    health,
    authTokens,
    accessToken,
    currentUser,
    setCurrentUser,
    isLoggedIn,
    currentUserName: currentUser?.full_name || currentUser?.email || "User",
    currentUserRole: currentUser?.role ?? "member",
    authScreenStep,
    showLoginModal,
    openLoginModal,
    closeLoginModal,
    openRegisterPage,
    loginEmail,
    setLoginEmail,
    loginPassword,
    setLoginPassword,
    loginError,
    registerEmail,
    setRegisterEmail,
    registerPassword,
    setRegisterPassword,
    registerFullName,
    setRegisterFullName,
    registerInviteKey,
    setRegisterInviteKey,
    registerError,
    authRuntimeConfig,
    authConfigReady: authRuntimeConfig !== null,
    authReady,
    allowedDomainsLabel: domains.length ? domains.join(", ") : "Invite-only access",
    configuredBaseUrl,
    korvaneUrlInput,
    setKorvaneUrlInput,
    korvaneUrlError,
    knowledgeEvent: null as KnowledgeEvent | null,
    appConnectionStatus: null as ConnectionStatus,
    editKorvaneUrl,
    submitKorvaneUrl,
    submitLogin,
    submitRegister,
    logout,
  };
}

export type AuthController = ReturnType<typeof useAuthController>;

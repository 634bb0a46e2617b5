// The auth area as other floors see it. The session controller is the only writer of the shared
// session's access token, user and server (shared/session.ts); every other area reads them from there,
// not from here. The root composes the controller, the live channels and the screens.
export { ConnectScreen } from "./ConnectScreen";
export { LoginModal } from "./LoginModal";
export { RegisterPage } from "./RegisterPage";
export { SignInScreen } from "./SignInScreen";
export { useAuthController } from "./useAuthController";
export type { AuthController, AuthScreenStep } from "./useAuthController";
export { useLiveChannels } from "./useLiveChannels";
export type { LiveChannelOpeners, OpenChatConnectionMonitor, OpenKnowledgeEventSocket } from "./liveChannelsStore";
export {
  authFormStore,
  setLoginEmail,
  setLoginPassword,
  setRegisterEmail,
  setRegisterFullName,
  setRegisterInviteKey,
  setRegisterPassword,
  type AuthFormState,
} from "./authFormStore";

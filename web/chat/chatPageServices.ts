// The server calls the chat page makes itself.
export { messageFeedbackSet } from "../client/directRequests";

// Minimal chat page: the empty chat with its message list. The chat subsystem's page replaces it.
import { useAppOutletContext } from "../shared/appOutletContext";

export function ChatPage() {
  const context = useAppOutletContext();
  return (
    <div className={context.hasMessages ? "chat-body active-chat" : "chat-body"}>
      <div className="message-list">
        <h1 className="chat-greeting">{`What can I help with, ${context.currentUserName}?`}</h1>
      </div>
      {context.error ? (
        <p className="chat-error" role="alert">
          {context.error}
        </p>
      ) : null}
    </div>
  );
}

import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { fetchGreeting } from "./shell/greeting";
import "./styles.css";

function App() {
  const [greeting, setGreeting] = useState<string | null>(null);
  useEffect(() => {
    fetchGreeting("Korvane").then((text) => {
      setGreeting(text);
      if (text) document.title = `Korvane: ${text}`;
    }, (error: unknown) => console.warn("[korvane:shell] greet failed", error));
  }, []);
  return (
    <main className="skeleton">
      <h1>Korvane</h1>
      <p data-testid="greeting">{greeting ?? "Running in the browser."}</p>
    </main>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<StrictMode><App /></StrictMode>);

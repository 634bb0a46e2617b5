import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { resetStores } from "../shared/store";

// Stores are module singletons: every test starts from their initial state.
afterEach(() => {
  resetStores();
});

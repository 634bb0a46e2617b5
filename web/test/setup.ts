import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { resetStores } from "../shared/store";

// A wait ends as soon as its condition holds; its bound leaves room for a machine busy with other work.
configure({ asyncUtilTimeout: 10_000 });

// Stores are module singletons: every test starts from their initial state.
afterEach(() => {
  resetStores();
});

import { act, renderHook } from "@testing-library/react";
import { expect, it } from "vitest";
import { toggleTheme } from "../../shared/shellStore";
import { useDocumentTheme } from "./useDocumentTheme";

it("follows the theme the user picks", () => {
  const { result } = renderHook(() => useDocumentTheme());
  expect(result.current).toBe("light");
  act(() => toggleTheme());
  expect(result.current).toBe("dark");
  act(() => toggleTheme());
  expect(result.current).toBe("light");
});

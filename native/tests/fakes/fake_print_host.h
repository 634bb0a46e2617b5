#pragma once

#include "platform/dialogs.h"
#include "platform/print_host.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

// A print window that records its print starts and close requests and
// answers focus queries from a script.
class FakePrintWindow final : public PrintWindow {
public:
    explicit FakePrintWindow(std::string label)
        : m_label(std::move(label))
    {
    }

    std::string const& label() const override { return m_label; }

    Result<void, std::string> start_print(PaperSettings const& paper) override
    {
        prints.push_back(paper);
        if (print_error)
            return *print_error;
        return {};
    }

    Result<bool, std::string> is_focused() override
    {
        ++focus_queries;
        if (focus_answers.empty())
            return std::string("window gone");
        auto answer = focus_answers.front();
        focus_answers.pop_front();
        if (!answer)
            return std::string("window gone");
        return *answer;
    }

    Result<void, std::string> request_close() override
    {
        ++close_requests;
        if (close_error)
            return *close_error;
        return {};
    }

    std::vector<PaperSettings> prints;
    std::optional<std::string> print_error;
    // One answer per query; none is a failed query, as is running out.
    std::deque<std::optional<bool>> focus_answers;
    int focus_queries { 0 };
    int close_requests { 0 };
    std::optional<std::string> close_error;

private:
    std::string m_label;
};

// Keeps every window it was asked for, with its spec and handlers.
class FakePrintHost final : public PrintHost {
public:
    struct Created {
        PrintWindowOptions spec;
        PrintWindowHandlers handlers;
        std::shared_ptr<FakePrintWindow> window;

        void load(PageLoadEvent event) const { handlers.on_page_load(window, event); }
        void set_title(std::string const& title) const { handlers.on_title_changed(window, title); }
    };

    Result<std::shared_ptr<PrintWindow>, std::string> create_window(
        PrintWindowOptions const& spec, PrintWindowHandlers handlers) override
    {
        if (create_error)
            return *create_error;
        auto window = std::make_shared<FakePrintWindow>(spec.label);
        created.push_back({ spec, std::move(handlers), window });
        return std::shared_ptr<PrintWindow>(window);
    }

    std::optional<std::string> create_error;
    std::vector<Created> created;
};

// A save dialog that answers from a script and keeps what it was shown with.
class FakeDialogs final : public Dialogs {
public:
    std::optional<SaveLocation> save_file(SaveDialogOptions const& options) override
    {
        shown.push_back(options);
        return answer;
    }

    std::optional<SaveLocation> answer;
    std::vector<SaveDialogOptions> shown;
};

} // namespace korvane::testing

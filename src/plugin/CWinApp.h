#pragma once

// The least of an application object that the module needs: one instance per
// module, made at load and destroyed at unload, whose InitInstance runs once
// right after it is made.
class CWinApp {
public:
    CWinApp() noexcept;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual bool InitInstance();

    // The module's application object, or null outside its lifetime.
    static CWinApp* GetApp() noexcept;
};

/* Prints every _NET_WM_STATE request an X client sends the window manager
 * (a client message to the root window): "WINDOW ACTION ATOM ATOM" per
 * line, the window in hex, the action add, remove or toggle. Ends when its
 * X server does. */
#include <X11/Xlib.h>

#include <cstdio>

static const char *atomName(Display *display, long atom)
{
    return atom ? XGetAtomName(display, Atom(atom)) : "0";
}

int main(void)
{
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
    printf("watching\n");
    fflush(stdout);
    static const char *const actions[] = {"remove", "add", "toggle"};
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != state || event.xclient.format != 32)
            continue;
        const long action = event.xclient.data.l[0];
        printf("0x%lx %s %s %s\n", static_cast<unsigned long>(event.xclient.window),
               action >= 0 && action <= 2 ? actions[action] : "?", atomName(display, event.xclient.data.l[1]),
               atomName(display, event.xclient.data.l[2]));
        fflush(stdout);
    }
}

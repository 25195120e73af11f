// The benchmark's yardstick for start-up time and memory: an SDL2 program that does
// nothing but open a window of the given size, present one solid frame through the
// window surface and wait to be ended.
#include <SDL2/SDL.h>

#include <csignal>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_stop(int) {
    g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int w = argc > 1 ? std::atoi(argv[1]) : 640;
    const int h = argc > 2 ? std::atoi(argv[2]) : 480;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::signal(SIGTERM, on_stop);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("empty", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          w, h, SDL_WINDOW_SHOWN);
    if (window == nullptr) return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return 1;
    // The same dark red as the game's logo cells, so one probe finds either.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0xAA, 0x00, 0x00));
    SDL_UpdateWindowSurface(window);
    while (g_stop == 0) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 50) == 1 && e.type == SDL_QUIT) break;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

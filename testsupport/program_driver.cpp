/*
 * Drives another process's windows. A window is found by enumerating every top-level window and
 * matching its owning process and its class. A dialog is read by joining the text of its Static
 * children, and a button is pressed by posting the same notification a click sends. WaitFor is the
 * polling loop they share. CaptureScreen copies a screen rectangle through a top-down 32-bit DIB
 * section into a ScreenShot; At reads a pixel back as a COLORREF, and SavePng writes the shot
 * through WIC.
 */
#include "testsupport/program_driver.h"

#include <wincodec.h>

namespace vesk::test {
namespace {

constexpr DWORD kPollMs = 20;
// The system class of dialog boxes, which includes message boxes.
constexpr wchar_t kDialogClass[] = L"#32770";

struct Search {
  DWORD process;
  const wchar_t* className;
  HWND found;
};

// EnumWindows callback: it returns FALSE to stop at the first visible window that matches and
// leaves that window in found; every other window returns TRUE so the search goes on.
BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  // A class name longer than 63 characters is cut short and then never matches.
  GetClassNameW(window, name, 64);
  if (owner != search->process || wcscmp(name, search->className) != 0 || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK CollectText(HWND child, LPARAM context) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  // Only Static children are read, so button captions stay out of the text; the texts are joined
  // with no separator.
  if (_wcsicmp(name, L"Static") != 0) return TRUE;
  wchar_t text[1024] = {};
  GetWindowTextW(child, text, 1024);
  *reinterpret_cast<std::wstring*>(context) += text;
  return TRUE;
}

}  // namespace

bool WaitFor(const std::function<bool()>& done, DWORD deadline) {
  const DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction keeps the elapsed time right even when GetTickCount's 32-bit count
    // wraps around.
    if (GetTickCount() - start > deadline) return false;
    Sleep(kPollMs);
  }
  return true;
}

HWND FindProcessWindow(DWORD process, const wchar_t* className) {
  Search search = {process, className, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring DialogText(HWND dialog) {
  std::wstring text;
  EnumChildWindows(dialog, CollectText, reinterpret_cast<LPARAM>(&text));
  return text;
}

bool Answer(DWORD process, const std::wstring& text, int button, std::wstring* seen) {
  HWND dialog = nullptr;
  // Each poll finds the window and reads its text again, so *seen shows what the box said even
  // when it never said text.
  const bool shown = WaitFor([&] {
    dialog = FindProcessWindow(process, kDialogClass);
    if (dialog) *seen = DialogText(dialog);
    return dialog && seen->find(text) != std::wstring::npos;
  });
  if (!shown) return false;
  // The same WM_COMMAND that a clicked button sends its parent: the button id with BN_CLICKED, and
  // the button's handle. It is posted, so this side does not block while the dialog handles it.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
  // Succeeds only once the dialog window has been destroyed.
  return WaitFor([&] { return !IsWindow(dialog); });
}

COLORREF ScreenShot::At(int x, int y) const {
  // Rows run from the top; x must be below width and y below height.
  const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
  // A COLORREF keeps red in its low byte, so 0x00123456 becomes RGB(0x12, 0x34, 0x56).
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

ScreenShot CaptureScreen(const RECT& area) {
  ScreenShot shot;
  shot.width = area.right - area.left;
  shot.height = area.bottom - area.top;
  shot.pixels.resize(size_t(shot.width) * size_t(shot.height));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shot.width;
  // A negative height makes the DIB top-down: row 0 of bits is the top screen row, and the pixels
  // can be copied in order.
  info.bmiHeader.biHeight = -shot.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, shot.width, shot.height, screen, area.left, area.top, SRCCOPY);
  // Makes sure the BitBlt has reached bits before they are read.
  GdiFlush();
  const auto* source = static_cast<const uint32_t*>(bits);
  // Clears the unused fourth byte so that pixel values compare as 0x00RRGGBB.
  for (size_t i = 0; i < shot.pixels.size(); ++i) shot.pixels[i] = source[i] & 0xFFFFFF;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return shot;
}

RECT ClientOnScreen(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  // GetClientRect's origin is 0,0, so right and bottom are the client width and height, added here
  // to the screen origin.
  return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

bool ScreenShot::SavePng(const std::wstring& path) const {
  IWICImagingFactory* factory = nullptr;
  // COM must already be initialized on the calling thread; otherwise this fails and returns false.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
    return false;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  std::vector<uint32_t> bgra(pixels);
  // The PNG format is 32bpp BGRA, which has an alpha channel; the capture has none, so every pixel
  // of a copy is made opaque.
  for (uint32_t& p : bgra) p |= 0xFF000000u;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // Each step runs only when all steps before it succeeded; the stride is the width times 4 bytes.
  bool good = SUCCEEDED(factory->CreateStream(&stream)) &&
              SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
              SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
              SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
              SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
              SUCCEEDED(frame->SetSize(UINT(width), UINT(height))) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
              SUCCEEDED(frame->WritePixels(UINT(height), UINT(width) * 4, UINT(bgra.size() * 4),
                                           reinterpret_cast<BYTE*>(bgra.data()))) &&
              SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  // Each object that was created is released, after success or after the first failure.
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (stream) stream->Release();
  factory->Release();
  return good;
}

std::wstring WindowsPathOf(const char* unixPath) {
  std::wstring path = L"Z:";
  // Wine maps Z: to the Unix root, so /a/b becomes Z:\a\b. Each byte is widened on its own, so
  // only ASCII paths come out right.
  for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(*p));
  return path;
}

}  // namespace vesk::test

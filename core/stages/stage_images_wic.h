// A picture file read through the Windows Imaging Component for the stage-select
// pictures (thumbnails and still backgrounds): its first frame converted to one pixel
// format, then a source cut to a rectangle and scaled. The record releases every
// interface made for it.
#pragma once

#include <windows.h>

#include <wincodec.h>

template <typename T>
void RelacherCom(T*& objet) {
  if (objet != nullptr) objet->Release();
  objet = nullptr;
}

struct ImageWic {
  IWICImagingFactory* fabrique = nullptr;
  IWICBitmapDecoder* decodeur = nullptr;
  IWICBitmapFrameDecode* image = nullptr;
  IWICFormatConverter* convertisseur = nullptr;
  IWICBitmapClipper* coupe = nullptr;
  IWICBitmapScaler* echelle = nullptr;

  ImageWic() = default;
  ImageWic(const ImageWic&) = delete;
  ImageWic& operator=(const ImageWic&) = delete;
  ~ImageWic();
};

// The file's first frame converted to format (image.convertisseur) and its size; false
// when any step fails.
bool StageSlots_OuvrirImage(ImageWic& image, const wchar_t* chemin, REFWICPixelFormatGUID format, UINT* largeur,
                            UINT* hauteur);

// source cut to rectangle and scaled to largeur x hauteur (image.echelle), ready for
// CopyPixels; false when any step fails.
bool StageSlots_RedimensionnerImage(ImageWic& image, IWICBitmapSource* source, const WICRect& rectangle, UINT largeur,
                                    UINT hauteur);

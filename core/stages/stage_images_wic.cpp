/*
 * Creates and releases the WIC objects held by an ImageWic. Opening makes a factory, a decoder on
 * the file, its first frame and a converter. Resizing reuses that factory for a clipper and a
 * scaler, so StageSlots_OuvrirImage must have succeeded first. Each step runs only if the previous
 * one succeeded, and whatever was created stays in the record for the destructor.
 */
#include "core/stages/stage_images_wic.h"

#include <objbase.h>

// Releases in reverse order of creation, from scaler to factory; members never created are null
// and skipped.
ImageWic::~ImageWic() {
  RelacherCom(echelle);
  RelacherCom(coupe);
  RelacherCom(convertisseur);
  RelacherCom(image);
  RelacherCom(decodeur);
  RelacherCom(fabrique);
}

bool StageSlots_OuvrirImage(ImageWic& image, const wchar_t* chemin, REFWICPixelFormatGUID format, UINT* largeur,
                            UINT* hauteur) {
  // CoCreateInstance needs COM initialised on the calling thread. The size returned is that of the
  // converted first frame.
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(&image.fabrique))) &&
         SUCCEEDED(image.fabrique->CreateDecoderFromFilename(chemin, nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, &image.decodeur)) &&
         SUCCEEDED(image.decodeur->GetFrame(0, &image.image)) &&
         SUCCEEDED(image.fabrique->CreateFormatConverter(&image.convertisseur)) &&
         SUCCEEDED(image.convertisseur->Initialize(image.image, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                                   WICBitmapPaletteTypeCustom)) &&
         SUCCEEDED(image.convertisseur->GetSize(largeur, hauteur));
}

bool StageSlots_RedimensionnerImage(ImageWic& image, IWICBitmapSource* source, const WICRect& rectangle, UINT largeur,
                                    UINT hauteur) {
  // The scaler wraps the clipper, so only the rectangle of source is scaled, with Fant
  // interpolation.
  return SUCCEEDED(image.fabrique->CreateBitmapClipper(&image.coupe)) &&
         SUCCEEDED(image.coupe->Initialize(source, &rectangle)) &&
         SUCCEEDED(image.fabrique->CreateBitmapScaler(&image.echelle)) &&
         SUCCEEDED(image.echelle->Initialize(image.coupe, largeur, hauteur, WICBitmapInterpolationModeFant));
}

#include "video/win32/staging_texture_win32.h"

#include "video/convert/rotate_bgra.h"

HRESULT StagingTexture::Make(ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format) {
  Reset();
  D3D11_TEXTURE2D_DESC texture = {};
  texture.Width = width;
  texture.Height = height;
  texture.MipLevels = 1;
  texture.ArraySize = 1;
  texture.Format = format;
  texture.SampleDesc.Count = 1;
  texture.SampleDesc.Quality = 0;
  texture.Usage = D3D11_USAGE_STAGING;
  texture.BindFlags = 0;
  texture.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  texture.MiscFlags = 0;
  const HRESULT hr = device->CreateTexture2D(&texture, nullptr, texture_.Put());
  if (FAILED(hr) || !texture_) {
    texture_.Reset();
    return FAILED(hr) ? hr : E_POINTER;
  }
  width_ = width;
  height_ = height;
  format_ = format;
  return S_OK;
}

void StagingTexture::Reset() {
  texture_.Reset();
  width_ = 0;
  height_ = 0;
  format_ = DXGI_FORMAT_UNKNOWN;
}

HRESULT StagingTexture::CopyToCanvas(ID3D11DeviceContext* context, int32_t quarterTurns, const ScrgbToSrgb& hdr,
                                     FrameCanvas& canvas) {
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  const HRESULT hr = context->Map(texture_.Get(), 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) return hr;
  if (!mapped.pData) {
    context->Unmap(texture_.Get(), 0);
    return E_POINTER;
  }
  // The mapped rows are RowPitch apart, which may exceed the width (alignment). The canvas has
  // the display's orientation: the unrotated image is turned into it, clipped to the overlap.
  const auto* pixels = static_cast<const uint8_t*>(mapped.pData);
  if (format_ == DXGI_FORMAT_R16G16B16A16_FLOAT) {
    hdr.CopyRotated(pixels, mapped.RowPitch, static_cast<int32_t>(width_), static_cast<int32_t>(height_),
                    quarterTurns, canvas.Pixels(), canvas.Width(), canvas.Height());
  } else {
    CopyBgraRotated(pixels, mapped.RowPitch, static_cast<int32_t>(width_), static_cast<int32_t>(height_),
                    quarterTurns, canvas.Pixels(), canvas.Width(), canvas.Height());
  }
  context->Unmap(texture_.Get(), 0);
  return S_OK;
}

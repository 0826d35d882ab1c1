// The interfaces of the ActiveX host object and of an external UI handler,
// declared here with their published identifiers, and identifiers of the
// engine that the import libraries do not all carry.
#pragma once

#include <windows.h>

#include <docobj.h>
#include <ole2.h>
#include <oleauto.h>

// {B6EA2050-048A-11D1-82B9-00C04FB9942E}
inline constexpr IID IID_IAxWinHostWindow = {0xb6ea2050, 0x048a, 0x11d1,
                                             {0x82, 0xb9, 0x00, 0xc0, 0x4f, 0xb9, 0x94, 0x2e}};
// {3935BDA8-4ED9-495C-8650-E01FC1E38A4B}
inline constexpr IID IID_IAxWinHostWindowLic = {0x3935bda8, 0x4ed9, 0x495c,
                                                {0x86, 0x50, 0xe0, 0x1f, 0xc1, 0xe3, 0x8a, 0x4b}};
// {425B5AF0-65F1-11D1-9611-0000F81E0D0D}
inline constexpr IID IID_IDocHostUIHandlerDispatch = {
    0x425b5af0, 0x65f1, 0x11d1, {0x96, 0x11, 0x00, 0x00, 0xf8, 0x1e, 0x0d, 0x0d}};
// {3050F69A-98B5-11CF-BB82-00AA00BDCE0B}
inline constexpr IID kIID_IHTMLDocument4 = {0x3050f69a, 0x98b5, 0x11cf,
                                            {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};
// {C4D244B0-D43E-11CF-893B-00AA00BDCE1A}
inline constexpr IID kIID_IDocHostShowUI = {0xc4d244b0, 0xd43e, 0x11cf,
                                            {0x89, 0x3b, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x1a}};

// The UI decisions of a hosted browser, as a dispatch interface: the same
// operations as IDocHostUIHandler with automation-friendly arguments.
struct IDocHostUIHandlerDispatch : public IDispatch {
  STDMETHOD(ShowContextMenu)(DWORD dwID, DWORD x, DWORD y, IUnknown* pcmdtReserved,
                             IDispatch* pdispReserved, HRESULT* dwRetVal) = 0;
  STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) = 0;
  STDMETHOD(ShowUI)(DWORD dwID, IUnknown* pActiveObject, IUnknown* pCommandTarget,
                    IUnknown* pFrame, IUnknown* pDoc, HRESULT* dwRetVal) = 0;
  STDMETHOD(HideUI)() = 0;
  STDMETHOD(UpdateUI)() = 0;
  STDMETHOD(EnableModeless)(VARIANT_BOOL fEnable) = 0;
  STDMETHOD(OnDocWindowActivate)(VARIANT_BOOL fActivate) = 0;
  STDMETHOD(OnFrameWindowActivate)(VARIANT_BOOL fActivate) = 0;
  STDMETHOD(ResizeBorder)(long left, long top, long right, long bottom, IUnknown* pUIWindow,
                          VARIANT_BOOL fFrameWindow) = 0;
  STDMETHOD(TranslateAccelerator)(DWORD_PTR hWnd, DWORD nMessage, DWORD_PTR wParam,
                                  DWORD_PTR lParam, BSTR bstrGuidCmdGroup, DWORD nCmdID,
                                  HRESULT* dwRetVal) = 0;
  STDMETHOD(GetOptionKeyPath)(BSTR* pbstrKey, DWORD dw) = 0;
  STDMETHOD(GetDropTarget)(IUnknown* pDropTarget, IUnknown** ppDropTarget) = 0;
  STDMETHOD(GetExternal)(IDispatch** ppDispatch) = 0;
  STDMETHOD(TranslateUrl)(DWORD dwTranslate, BSTR bstrURLIn, BSTR* pbstrURLOut) = 0;
  STDMETHOD(FilterDataObject)(IUnknown* pDO, IUnknown** ppDORet) = 0;
};

// What a host window offers about the control it hosts.
struct IAxWinHostWindow : public IUnknown {
  STDMETHOD(CreateControl)(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream) = 0;
  STDMETHOD(CreateControlEx)(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream,
                             IUnknown** ppUnk, REFIID riidAdvise, IUnknown* punkAdvise) = 0;
  STDMETHOD(AttachControl)(IUnknown* pUnkControl, HWND hWnd) = 0;
  STDMETHOD(QueryControl)(REFIID riid, void** ppvObject) = 0;
  STDMETHOD(SetExternalDispatch)(IDispatch* pDisp) = 0;
  STDMETHOD(SetExternalUIHandler)(IDocHostUIHandlerDispatch* pDisp) = 0;
};

// The same for licensed controls.
struct IAxWinHostWindowLic : public IAxWinHostWindow {
  STDMETHOD(CreateControlLic)(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream,
                              BSTR bstrLic) = 0;
  STDMETHOD(CreateControlLicEx)(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream,
                                IUnknown** ppUnk, REFIID riidAdvise, IUnknown* punkAdvise,
                                BSTR bstrLic) = 0;
};

// Asks a host window for its accelerator handling: lParam is the MSG*.
constexpr UINT WM_FORWARDMSG = 0x037F;

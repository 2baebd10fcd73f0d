// A screencast portal that answers from a script and records the calls made to it.
#pragma once

#include <string>
#include <vector>

#include "video/wayland/screencast_portal.h"

class ScriptedPortal : public ScreenCastPortal {
 public:
  ScriptedPortal() {
    offer.available = true;
    offer.version = 4;
    offer.sourceTypes = 1 | 2;
    offer.cursorModes = 1 | 2;
    startReply.reply = {PortalReply::Granted, 0};
    startReply.streams.push_back({57, 1920, 1080});
    startReply.restoreToken = "token-1";
  }

  void SetStopFlag(const std::atomic<bool>*) override {}
  ScreenCastOffer ReadOffer() override {
    calls.push_back("ReadOffer");
    return offer;
  }
  PortalReply CreateSession() override { return Answer("CreateSession"); }
  PortalReply SelectSources(const SourceSelection& s) override {
    selection = s;
    return Answer("SelectSources");
  }
  StartReply Start() override {
    StartReply reply = startReply;
    if (failing == "Start") reply.reply = failure;
    calls.push_back("Start");
    return reply;
  }
  int OpenPipeWireRemote() override {
    calls.push_back("OpenPipeWireRemote");
    return remoteFd;
  }
  bool SessionClosed() override { return closed; }
  void CloseSession() override { calls.push_back("CloseSession"); }

  ScreenCastOffer offer;
  StartReply startReply;
  std::string failing;  // the call that answers with failure
  PortalReply failure;
  int remoteFd = 1000;
  bool closed = false;
  SourceSelection selection;
  std::vector<std::string> calls;

 private:
  PortalReply Answer(const char* call) {
    calls.push_back(call);
    return failing == call ? failure : PortalReply{PortalReply::Granted, 0};
  }
};

// The class library: CObject, CCmdTarget and CWnd with message maps, CDialog
// with data exchange, CButton and CStatic, CMenu, the bar controls' wrappers
// and the control bars, CWinApp, CWaitCursor, CString, CRect/CPoint/CSize and
// CAsyncSocket. Product code uses namespace port::afx.
#pragma once
#include "port/afx/app.h"
#include "port/afx/bars.h"
#include "port/afx/cstring.h"
#include "port/afx/ctrls.h"
#include "port/afx/dialog.h"
#include "port/afx/dispatch.h"
#include "port/afx/geometry.h"
#include "port/afx/image_list.h"
#include "port/afx/inet.h"
#include "port/afx/list_ctrl.h"
#include "port/afx/menu.h"
#include "port/afx/message_map.h"
#include "port/afx/object.h"
#include "port/afx/ole.h"
#include "port/afx/picture.h"
#include "port/afx/sheet.h"
#include "port/afx/socket.h"
#include "port/afx/tab_ctrl.h"
#include "port/afx/wnd.h"

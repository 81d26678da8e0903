unit %UNIT%;

interface

uses
  ZenqFrameworkComponents;

type
  T%NAME%Service = class(TZenqStandardService)
  public
    procedure XML_Execute(const Request: TZenqRequest; var Response: TZenqResponse); override;
  end;

function ZenqServiceEntry: TZenqStandardServiceClass; stdcall;

implementation

function ZenqServiceEntry: TZenqStandardServiceClass;
begin
  Result := T%NAME%Service;
end;

procedure T%NAME%Service.XML_Execute(const Request: TZenqRequest; var Response: TZenqResponse);
begin
  ZenqDS('%NAME%: request received', 0);
  inherited;
end;

end.

unit %UNIT%;

interface

uses
  Classes, Forms, ZenqFrameworkComponents;

type
  T%UNIT%_Form = class(TForm)
    procedure FormCreate(Sender: TObject);
  end;

var
  %UNIT%_Form: T%UNIT%_Form;

implementation

{$R *.dfm}

procedure T%UNIT%_Form.FormCreate(Sender: TObject);
begin
  ZenqDS('%NAME%: main window created', 0);
end;

end.
